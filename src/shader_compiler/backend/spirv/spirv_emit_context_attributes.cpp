// Attribute access by a byte offset computed at run time: one load and one
// store function that switch over the attribute vectors the program uses
// (vector 7 is the position, 8 + n generic n, 44 and 45 the clip distances).
#include <vector>

#include "shader_compiler/backend/spirv/spirv_emit_context.h"
#include "shader_compiler/exception.h"

namespace Shader::Backend::SPIRV {

namespace {

// Each vector spans 16 bytes of attribute space, so these are byte offsets divided by 16: 7 covers
// 112 to 127, 8 starts at 128, 44 covers 704 to 719 and 45 covers 720 to 735.
constexpr u32 kPositionVector = 7;
constexpr u32 kFirstGenericVector = 8;
constexpr u32 kClipDistanceLowVector = 44;
constexpr u32 kClipDistanceHighVector = 45;

// Gathers the operands of one OpSwitch. literals and labels run in parallel, and the case bodies
// must later be placed in the order of the Add calls, because the emitters pair them up by a
// running position.
struct Switch {
    Id end_label;
    Id default_label;
    std::vector<Sirit::Literal> literals;
    std::vector<Id> labels;

    void Add(EmitContext& ctx, u32 vector) {
        literals.emplace_back(vector);
        labels.push_back(ctx.OpLabel());
    }
};

// word = offset >> 2, component = word & 3, vector = word >> 2.
std::pair<Id, Id> VectorAndComponent(EmitContext& ctx, Id offset) {
    // For offset 116 the word is 29, the component 1 and the vector 7, which is the second
    // position component. The low two bits are dropped, so an unaligned offset reaches the word
    // that contains it. The shift keeps the sign, so an offset with its top bit set gives a huge
    // vector that matches no case.
    const Id word = ctx.OpShiftRightArithmetic(ctx.U32[1], offset, ctx.Const(2u));
    const Id component = ctx.OpBitwiseAnd(ctx.U32[1], word, ctx.Const(3u));
    const Id vector = ctx.OpShiftRightArithmetic(ctx.U32[1], word, ctx.Const(2u));
    return {vector, component};
}

}  // namespace

// SToF and UToF convert the numeric value, so integer 5 becomes 5.0, while Bitcast keeps the bits,
// so 0x3F800000 becomes 1.0. With None the value is returned as loaded.
Id ConvertGenericInput(EmitContext& ctx, const GenericInputVar& input, Id value) {
    switch (input.load_op) {
    case GenericInputVar::LoadOp::SToF:
        return ctx.OpConvertSToF(ctx.F32[1], value);
    case GenericInputVar::LoadOp::UToF:
        return ctx.OpConvertUToF(ctx.F32[1], value);
    case GenericInputVar::LoadOp::Bitcast:
        return ctx.OpBitcast(ctx.F32[1], value);
    case GenericInputVar::LoadOp::None:
        break;
    }
    return value;
}

// A component whose id is 0 means that none was given. In the tessellation control stage this
// emits a load of the invocation id on each call, so a block must be open at that point.
Id EmitContext::OutputAccessChain(Id pointer_type, Id variable, Id component) {
    if (stage == Stage::TessellationControl) {
        const Id invocation = OpLoad(U32[1], in_invocation_id);
        return component.value != 0 ? OpAccessChain(pointer_type, variable, invocation, component)
                                    : OpAccessChain(pointer_type, variable, invocation);
    }
    return component.value != 0 ? OpAccessChain(pointer_type, variable, component) : variable;
}

// The input and output variables must be declared before this runs, since both builders test their
// ids to decide which cases exist. A function that the program does not need keeps the id 0.
void EmitContext::DefineAttributeMemAccess(const Info& info) {
    if (info.reads_indexed_attributes) {
        proc_load_attribute_at = DefineAttributeLoad(info);
    }
    if (info.writes_indexed_attributes) {
        proc_store_attribute_at = DefineAttributeStore(info);
    }
}

// f32 (byte offset[, vertex]): the vertex parameter exists in the stages
// whose inputs are per-vertex arrays.
Id EmitContext::DefineAttributeLoad(const Info& info) {
    const bool arrayed = IsArrayedStage(stage);
    const Id function_type =
        arrayed ? TypeFunction(F32[1], U32[1], U32[1]) : TypeFunction(F32[1], U32[1]);
    const Id function = OpFunction(F32[1], spv::FunctionControlMask::MaskNone, function_type);
    const Id offset = OpFunctionParameter(U32[1]);
    const Id vertex = arrayed ? OpFunctionParameter(U32[1]) : Id{};
    AddLabel();
    const auto [vector, component] = VectorAndComponent(*this, offset);
    // These labels are only reserved here. Each one becomes a block when AddLabel places it, so
    // the switch can name its targets before their bodies exist.
    Switch cases{OpLabel(), OpLabel(), {}, {}};
    const bool has_position = AnyPosition(info.attribute_loads) && in_position.value != 0;
    if (has_position) {
        cases.Add(*this, kPositionVector);
    }
    std::vector<u32> generics;
    for (u32 index = 0; index < IR::NUM_GENERICS; ++index) {
        if (info.attribute_loads.Generic(index)) {
            cases.Add(*this, kFirstGenericVector + index);
            generics.push_back(index);
        }
    }
    // SPIR-V requires the merge instruction directly before the switch, so nothing may be emitted
    // between these two calls.
    OpSelectionMerge(cases.end_label, spv::SelectionControlMask::MaskNone);
    OpSwitch(vector, cases.default_label, cases.literals, cases.labels);
    AddLabel(cases.default_label);
    // A vector without a case, such as a generic the program never declares as loaded, reads as
    // 0.0.
    OpReturnValue(c_f32_zero);
    size_t label = 0;
    if (has_position) {
        AddLabel(cases.labels[label++]);
        Id pointer{};
        if (in_position_block) {
            // The position is member 0 of the block here, hence the extra zero index; in arrayed
            // stages the vertex index comes before it.
            pointer = arrayed ? OpAccessChain(ptr_in_f32, in_position, vertex, c_u32_zero, component)
                              : OpAccessChain(ptr_in_f32, in_position, c_u32_zero, component);
        } else {
            pointer = arrayed ? OpAccessChain(ptr_in_f32, in_position, vertex, component)
                              : OpAccessChain(ptr_in_f32, in_position, component);
        }
        OpReturnValue(OpLoad(F32[1], pointer));
    }
    for (const u32 index : generics) {
        AddLabel(cases.labels[label++]);
        const GenericInputVar& input = in_generic_vars[index];
        // The switch already names this label, so a generic without a variable still needs a
        // block, which returns 0.0.
        if (input.id.value == 0) {
            OpReturnValue(c_f32_zero);
            continue;
        }
        const Id pointer = arrayed ? OpAccessChain(input.pointer_type, input.id, vertex, component)
                                   : OpAccessChain(input.pointer_type, input.id, component);
        OpReturnValue(ConvertGenericInput(*this, input, OpLoad(input.component_type, pointer)));
    }
    AddLabel(cases.end_label);
    // Each case returns by itself, so control never arrives here, but the merge block must still
    // exist and end in a terminator.
    OpUnreachable();
    OpFunctionEnd();
    return function;
}

// void (byte offset, value).
Id EmitContext::DefineAttributeStore(const Info& info) {
    const VaryingState& stores = info.attribute_stores;
    const Id function_type = TypeFunction(t_void, U32[1], F32[1]);
    const Id function = OpFunction(t_void, spv::FunctionControlMask::MaskNone, function_type);
    const Id offset = OpFunctionParameter(U32[1]);
    const Id value = OpFunctionParameter(F32[1]);
    AddLabel();
    const auto [vector, component] = VectorAndComponent(*this, offset);
    Switch cases{OpLabel(), OpLabel(), {}, {}};
    const bool has_position = AnyPosition(stores) && out_position.value != 0;
    if (has_position) {
        cases.Add(*this, kPositionVector);
    }
    std::vector<u32> generics;
    for (u32 index = 0; index < IR::NUM_GENERICS; ++index) {
        if (!stores.Generic(index)) {
            continue;
        }
        // The component is known only at run time and may be 0 to 3, so the first slice has to
        // hold the full vector; a generic split into smaller slices is rejected.
        if (out_generic_vars[index][0].num_components != 4) {
            throw NotImplementedException("Physical stores and transform feedbacks");
        }
        cases.Add(*this, kFirstGenericVector + index);
        generics.push_back(index);
    }
    // Each group of four needs its own room in the host's limit: with a limit of 6 only the low
    // case exists, and a store to vector 45 falls to the default and is dropped.
    const bool clip_low = AnyClipDistance(stores) && out_clip_distance.value != 0 && profile.max_clip_distances > 3;
    const bool clip_high = AnyClipDistance(stores) && out_clip_distance.value != 0 && profile.max_clip_distances > 7;
    if (clip_low) {
        cases.Add(*this, kClipDistanceLowVector);
    }
    if (clip_high) {
        cases.Add(*this, kClipDistanceHighVector);
    }
    OpSelectionMerge(cases.end_label, spv::SelectionControlMask::MaskNone);
    OpSwitch(vector, cases.default_label, cases.literals, cases.labels);
    AddLabel(cases.default_label);
    OpReturn();
    size_t label = 0;
    // Each case stores the component (plus `first` elements) and returns.
    const auto store = [&](Id variable, u32 first) {
        AddLabel(cases.labels[label++]);
        // The add is emitted after the label so that it belongs to this case's block. Offset 724
        // gives vector 45 and component 1, which becomes clip distance element 5.
        const Id index = first == 0 ? component : OpIAdd(U32[1], component, Const(first));
        OpStore(OutputAccessChain(ptr_out_f32, variable, index), value);
        OpReturn();
    };
    if (has_position) {
        store(out_position, 0);
    }
    for (const u32 index : generics) {
        store(out_generic_vars[index][0].id, 0);
    }
    if (clip_low) {
        store(out_clip_distance, 0);
    }
    if (clip_high) {
        store(out_clip_distance, 4);
    }
    AddLabel(cases.end_label);
    OpUnreachable();
    OpFunctionEnd();
    return function;
}

}  // namespace Shader::Backend::SPIRV
