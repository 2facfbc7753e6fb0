// Texture and image access: sampling, gathers, fetches, queries, gradients,
// storage reads and writes, the resolution-scaling tests and the storage
// image atomics. The instruction's flags word says which descriptor, which
// kind of texture and which optional operands it has.
#include <algorithm>
#include <optional>
#include <span>

#include <boost/container/static_vector.hpp>

#include "common/logging/log.h"
#include "shader_compiler/backend/spirv/emit_spirv_instructions.h"
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/ir/modifiers.h"

namespace Shader::Backend::SPIRV {

namespace {

// Translates texture and image instructions into SPIR-V image operations. A sampling emitter
// resolves its descriptor through the instruction's flags, gathers the optional operands in an
// ImageOperands, and passes two lambdas to Emit, which runs the plain or the sparse one depending
// on whether a residency query hangs on the instruction. Integer texels travel as raw bits, inside
// float vectors for samples and fetches, while storage reads and writes use unsigned vectors for
// every format. The context supplies the descriptor lists and remembers which index ids are
// already decorated.
constexpr u32 kScopeDevice = 1;

IR::TextureInstInfo InfoOf(const IR::Inst* inst) {
    return inst->Flags<IR::TextureInstInfo>();
}

// The definition at the descriptor index, checked against its list.
template <typename Definitions>
const auto& DefinitionAt(const Definitions& definitions, u32 index, const char* kind) {
    // The slot comes from the instruction's flags, so it is checked before it indexes the list;
    // kind only names the list in the message.
    if (index >= definitions.size()) {
        throw InvalidArgument("{} descriptor {} is not declared", kind, index);
    }
    return definitions[index];
}

// The optional image operands of one instruction, in mask-bit order.
class ImageOperands {
public:
    // SPIR-V reads the operands in ascending order of their mask bits, but they are stored here in
    // call order. Callers therefore add Bias, Lod or Grad first, then an offset, then Sample, and
    // MinLod last.
    void Add(spv::ImageOperandsMask bit, Id value) {
        mask = mask | bit;
        operands.push_back(value);
    }

    // For Grad, whose single mask bit is followed by two ids, the x and the y derivatives.
    void Add(spv::ImageOperandsMask bit, Id first, Id second) {
        mask = mask | bit;
        operands.push_back(first);
        operands.push_back(second);
    }

    // An offset: constant offsets are clamped to the device's range;
    // others are kept where allowed and dropped with a warning elsewhere.
    void AddOffset(EmitContext& ctx, const IR::Value& offset, bool allow_dynamic, bool gather) {
        // An absent offset leaves both the mask and the ids untouched.
        if (offset.IsEmpty()) {
            return;
        }
        const s32 low = gather ? ctx.profile.min_texel_gather_offset : ctx.profile.min_texel_offset;
        const s32 high = gather ? ctx.profile.max_texel_gather_offset : ctx.profile.max_texel_offset;
        // The immediate is held unsigned and has to become signed before the clamp: 0xFFFFFFFF is
        // -1 and stays -1 in a range of -8 to 7, while 9 becomes 7.
        const auto component = [&](const IR::Value& value) {
            return ctx.Constant(ctx.S32[1], std::clamp(static_cast<s32>(value.U32()), low, high));
        };
        // A lone immediate is the offset of a one-dimensional texture and stays a scalar.
        if (offset.IsImmediate()) {
            Add(spv::ImageOperandsMask::ConstOffset, component(offset));
            return;
        }
        IR::Inst* const inst = offset.InstRecursive();
        // ConstOffset demands a constant instruction, so a vector built from immediates is rebuilt
        // as a constant composite instead of using the id of its construct instruction. Any other
        // opcode gives a count of 0 and is handled as a computed offset below.
        if (inst->AreAllArgsImmediates()) {
            const u32 count = ConstructSize(inst->GetOpcode());
            if (count != 0) {
                std::vector<Id> components;
                for (u32 index = 0; index < count; ++index) {
                    components.push_back(component(inst->Arg(index)));
                }
                Add(spv::ImageOperandsMask::ConstOffset, ctx.ConstantComposite(ctx.S32[count], components));
                return;
            }
        }
        // Only the single-offset gather allows this. The clamp needs a value known during
        // translation, so a computed offset is passed on as it is.
        if (allow_dynamic) {
            Add(spv::ImageOperandsMask::Offset, ctx.Def(offset));
            return;
        }
        LOG_WARNING(Shader_SPIRV, "Dropping a texture offset that is not constant");
    }

    [[nodiscard]] std::optional<spv::ImageOperandsMask> OptionalMask() const {
        // With no operands the mask word must be left out altogether, which the empty optional
        // expresses.
        return operands.empty() ? std::nullopt : std::optional{mask};
    }

    // For the explicit-LOD instructions, where the operand mask is mandatory; their callers have
    // added Lod or Grad by then.
    [[nodiscard]] spv::ImageOperandsMask Mask() const {
        return mask;
    }

    [[nodiscard]] std::span<const Id> Span() const {
        // A view into this object, which must outlive the call using it. The emitters keep it in a
        // local, and their lambdas run before they return.
        return {operands.data(), operands.size()};
    }

private:
    // Zero stands for any opcode that is not one of these vector constructors.
    static u32 ConstructSize(IR::Opcode opcode) {
        switch (opcode) {
        case IR::Opcode::CompositeConstructU32x2:
            return 2;
        case IR::Opcode::CompositeConstructU32x3:
            return 3;
        case IR::Opcode::CompositeConstructU32x4:
            return 4;
        default:
            return 0;
        }
    }

    spv::ImageOperandsMask mask{spv::ImageOperandsMask::MaskNone};
    // Four ids cover the largest set built here: two for Grad, one for an offset and one for
    // MinLod. A new combination that needs more must raise the capacity.
    boost::container::static_vector<Id, 4> operands;
};

// The element index of a descriptor array; dynamic indices are decorated
// NonUniform once where descriptor indexing allows it.
Id ArrayIndex(EmitContext& ctx, const IR::Value& index, bool non_uniform) {
    if (index.IsImmediate()) {
        return ctx.Const(index.U32());
    }
    const Id id = ctx.Def(index);
    // Texture asks for the decoration and Image does not. The set lives in the context, so an
    // index shared by several instructions is still decorated only once.
    if (non_uniform && ctx.profile.has_descriptor_indexing && !ctx.non_uniform_ids.contains(id)) {
        ctx.Decorate(id, spv::Decoration::NonUniform);
        ctx.non_uniform_ids.insert(id);
    }
    return id;
}

Id Texture(EmitContext& ctx, IR::TextureInstInfo info, const IR::Value& index) {
    const TextureDefinition& def = DefinitionAt(ctx.texture_defs, info.descriptor_slot, "Texture");
    // With a count below 2 the id is the variable itself and not an array, so the index is
    // ignored.
    if (def.count < 2) {
        return ctx.OpLoad(def.sampled_type, def.id);
    }
    const Id pointer = ctx.OpAccessChain(def.pointer_type, def.id, ArrayIndex(ctx, index, true));
    return ctx.OpLoad(def.sampled_type, pointer);
}

Id TextureImage(EmitContext& ctx, IR::TextureInstInfo info, const IR::Value& index) {
    // A texel buffer is loaded as an image straight away and has no sampler to strip; its slot
    // refers to a different list from the one for other textures.
    if (info.Type() == TextureType::TexBuffer) {
        const TextureBufferDefinition& def =
            DefinitionAt(ctx.texture_buffer_defs, info.descriptor_slot, "Texture buffer");
        return ctx.OpLoad(ctx.t_texel_buffer_image, def.id);
    }
    const TextureDefinition& def = DefinitionAt(ctx.texture_defs, info.descriptor_slot, "Texture");
    // Fetches and queries take a bare image, so it is extracted from the combined image and
    // sampler.
    return ctx.OpImage(def.image_type, Texture(ctx, info, index));
}

std::pair<Id, bool> Image(EmitContext& ctx, IR::TextureInstInfo info, const IR::Value& index) {
    // Generic because image buffers and images have separate definition types. The flag returned
    // beside the image tells the caller whether texels are read and written as integers or as
    // floats.
    const auto load = [&](const auto& def) {
        if (def.count < 2) {
            return std::pair{ctx.OpLoad(def.image_type, def.id), def.integer_sampled};
        }
        const Id pointer = ctx.OpAccessChain(def.pointer_type, def.id, ArrayIndex(ctx, index, false));
        return std::pair{ctx.OpLoad(def.image_type, pointer), def.integer_sampled};
    };
    if (info.Type() == TextureType::TexBuffer) {
        return load(DefinitionAt(ctx.image_buffer_defs, info.descriptor_slot, "Image buffer"));
    }
    return load(DefinitionAt(ctx.image_defs, info.descriptor_slot, "Image"));
}

bool IsIntegerTexture(EmitContext& ctx, IR::TextureInstInfo info) {
    // The type test comes first because a buffer's slot must not be looked up in the texture list;
    // buffers count as float.
    return info.Type() != TextureType::TexBuffer &&
           DefinitionAt(ctx.texture_defs, info.descriptor_slot, "Texture").integer_sampled;
}

// Emits a sampling, gather, fetch or read in its plain or sparse form and
// marks relaxed precision.
template <typename Plain, typename Sparse>
Id Emit(EmitContext& ctx, IR::Inst* inst, Id result_type, Plain&& plain, Sparse&& sparse) {
    const bool relaxed = InfoOf(inst).low_precision != 0;
    // The residency query is a separate instruction tied to this one. Without it the cheaper plain
    // form is enough.
    IR::Inst* const sparse_inst = inst->GetAssociatedPseudoOperation(IR::Opcode::GetSparseFromOp);
    if (!sparse_inst) {
        const Id result = plain(result_type);
        if (relaxed) {
            ctx.Decorate(result, spv::Decoration::RelaxedPrecision);
        }
        return result;
    }
    // A sparse operation returns a structure with the residency code first and the texel second,
    // so the member order here is fixed by SPIR-V.
    const Id struct_type = ctx.TypeStruct(ctx.U32[1], result_type);
    const Id sample = sparse(struct_type);
    const Id resident_code = ctx.OpCompositeExtract(ctx.U32[1], sample, 0u);
    // The query is answered here because its code exists only in this result. Its users then see a
    // boolean that says whether all the texels were resident.
    sparse_inst->SetDefinition(ctx.OpImageSparseTexelsResident(ctx.U1, resident_code));
    sparse_inst->Invalidate();
    if (relaxed) {
        ctx.Decorate(sample, spv::Decoration::RelaxedPrecision);
    }
    return ctx.OpCompositeExtract(result_type, sample, 1u);
}

// A 4-vector sample of a texture that may be integer: u32 texels come back
// as their bits in floats.
template <typename Plain, typename Sparse>
Id EmitColor(EmitContext& ctx, IR::Inst* inst, Plain&& plain, Sparse&& sparse) {
    if (!IsIntegerTexture(ctx, InfoOf(inst))) {
        return Emit(ctx, inst, ctx.F32[4], plain, sparse);
    }
    // The result type of a sample must match the component type of the image, so integer texels
    // are read as unsigned and then reinterpreted, not converted: a texel of 1 comes back as the
    // float with bits 0x00000001, not as 1.0.
    return ctx.OpBitcast(ctx.F32[4], Emit(ctx, inst, ctx.U32[4], plain, sparse));
}

// Bias, offset and LOD clamp of an implicit-LOD sample in the fragment
// stage.
ImageOperands ImplicitLodOperands(EmitContext& ctx, IR::TextureInstInfo info, Id bias_lc, const IR::Value& offset) {
    ImageOperands operands;
    // When both are present, bias_lc is a vector with the bias in component 0 and the clamp in
    // component 1. With only one of them it is that scalar itself, and extracting from it would be
    // invalid.
    if (info.bias_present && info.lod_clamp_present) {
        operands.Add(spv::ImageOperandsMask::Bias, ctx.OpCompositeExtract(ctx.F32[1], bias_lc, 0u));
    } else if (info.bias_present) {
        operands.Add(spv::ImageOperandsMask::Bias, bias_lc);
    }
    operands.AddOffset(ctx, offset, false, false);
    // The clamp is held back until after the offset because MinLod has the highest mask bit of the
    // three.
    if (info.bias_present && info.lod_clamp_present) {
        operands.Add(spv::ImageOperandsMask::MinLod, ctx.OpCompositeExtract(ctx.F32[1], bias_lc, 1u));
    } else if (info.lod_clamp_present) {
        operands.Add(spv::ImageOperandsMask::MinLod, bias_lc);
    }
    return operands;
}

ImageOperands LodOperands(EmitContext& ctx, Id lod, const IR::Value& offset) {
    ImageOperands operands;
    // Lod is added unconditionally, so the mask from here is never empty.
    operands.Add(spv::ImageOperandsMask::Lod, lod);
    operands.AddOffset(ctx, offset, false, false);
    return operands;
}

// One offset, or the four offset pairs of a two-offset gather.
ImageOperands GatherOperands(EmitContext& ctx, const IR::Value& offset, const IR::Value& offset2) {
    ImageOperands operands;
    if (offset2.IsEmpty()) {
        operands.AddOffset(ctx, offset, true, true);
        return operands;
    }
    // Tested before InstRecursive, since an immediate has no instruction behind it.
    if (offset.IsImmediate() || offset2.IsImmediate()) {
        throw LogicError("Invalid PTP arguments");
    }
    IR::Inst* const first = offset.InstRecursive();
    IR::Inst* const second = offset2.InstRecursive();
    // The four offsets have to be constants, so with any computed component the gather goes ahead
    // without offsets.
    if (!first->AreAllArgsImmediates() || !second->AreAllArgsImmediates()) {
        LOG_WARNING(Shader_SPIRV, "Not all arguments in PTP are immediate, ignoring");
        return operands;
    }
    if (first->GetOpcode() != IR::Opcode::CompositeConstructU32x4 ||
        second->GetOpcode() != IR::Opcode::CompositeConstructU32x4) {
        throw LogicError("Invalid PTP arguments");
    }
    const s32 low = ctx.profile.min_texel_gather_offset;
    const s32 high = ctx.profile.max_texel_gather_offset;
    // Reads two neighbouring arguments as one (x, y) offset, each clamped to the gather range:
    // index 2 takes arguments 2 and 3.
    const auto pair = [&](IR::Inst* inst, size_t index) {
        const auto value = [&](size_t arg) {
            return ctx.Constant(ctx.S32[1], std::clamp(static_cast<s32>(inst->Arg(arg).U32()), low, high));
        };
        return ctx.ConstantComposite(ctx.S32[2], value(index), value(index + 1));
    };
    const Id array_type = ctx.TypeArray(ctx.S32[2], ctx.Const(4u));
    // One offset for each of the four gathered texels, in order: arguments 0-1 and 2-3 of the
    // first vector, then the same of the second.
    const Id offsets =
        ctx.ConstantComposite(array_type, pair(first, 0), pair(first, 2), pair(second, 0), pair(second, 2));
    operands.Add(spv::ImageOperandsMask::ConstOffsets, offsets);
    return operands;
}

// Gather coordinates moved by 1/512 of a texel on hosts that need it.
Id NudgedGatherCoords(EmitContext& ctx, IR::TextureInstInfo info, const IR::Value& index, Id coords) {
    if (!ctx.profile.needs_gather_nudge) {
        return coords;
    }
    // Given as raw bits; 0x3b000000 is 2 to the power -9, or 0.001953125.
    const Id nudge = ctx.Constant(ctx.F32[1], 0x3b000000u);
    switch (info.Type()) {
    case TextureType::Tex2D: {
        const Id size = ctx.OpImageQuerySizeLod(ctx.U32[2], TextureImage(ctx, info, index), ctx.c_u32_zero);
        // Coordinates are normalized, so the texel fraction is divided by the size of level 0: in
        // a texture 256 wide, x moves by 1/131072.
        const Id step = ctx.OpFDiv(ctx.F32[2], ctx.ConstantComposite(ctx.F32[2], nudge, nudge),
                                   ctx.OpConvertUToF(ctx.F32[2], size));
        return ctx.OpFAdd(ctx.F32[2], coords, step);
    }
    case TextureType::Tex2DArray: {
        const Id size = ctx.OpImageQuerySizeLod(ctx.U32[3], TextureImage(ctx, info, index), ctx.c_u32_zero);
        // The third component is the layer. Its nudge is 0, so the division leaves 0 and the layer
        // stays the same.
        const Id step = ctx.OpFDiv(ctx.F32[3], ctx.ConstantComposite(ctx.F32[3], nudge, nudge, ctx.c_f32_zero),
                                   ctx.OpConvertUToF(ctx.F32[3], size));
        return ctx.OpFAdd(ctx.F32[3], coords, step);
    }
    default:
        return coords;
    }
}

// Fetch coordinates plus the integer offset, shaped by the texture kind.
Id AddFetchOffset(EmitContext& ctx, TextureType type, Id coords, Id offset) {
    // An id of zero means the instruction has no offset.
    if (offset.value == 0) {
        return coords;
    }
    // Unsigned addition wraps, so negative offsets work in two's complement: 5 + 0xFFFFFFFF is 4.
    // In the array forms the offset has no layer part, so a zero is appended to match the
    // coordinate vector.
    switch (type) {
    case TextureType::Tex1D:
    case TextureType::TexBuffer:
        return ctx.OpIAdd(ctx.U32[1], coords, offset);
    case TextureType::Tex1DArray:
        return ctx.OpIAdd(ctx.U32[2], coords, ctx.OpCompositeConstruct(ctx.U32[2], offset, ctx.c_u32_zero));
    case TextureType::Tex2D:
    case TextureType::Tex2DRect:
        return ctx.OpIAdd(ctx.U32[2], coords, offset);
    case TextureType::Tex2DArray: {
        const Id x = ctx.OpCompositeExtract(ctx.U32[1], offset, 0u);
        const Id y = ctx.OpCompositeExtract(ctx.U32[1], offset, 1u);
        return ctx.OpIAdd(ctx.U32[3], coords, ctx.OpCompositeConstruct(ctx.U32[3], x, y, ctx.c_u32_zero));
    }
    case TextureType::Tex3D:
        return ctx.OpIAdd(ctx.U32[3], coords, offset);
    // Cube coordinates are returned without the offset.
    case TextureType::TexCube:
    case TextureType::TexCubeArray:
        break;
    }
    return coords;
}

Id IsScaled(EmitContext& ctx, const IR::Value& index, u32 member, u32 base) {
    const Id pointer_type = ctx.TypePointer(spv::StorageClass::PushConstant, ctx.U32[1]);
    const Id member_index = ctx.Const(member);
    Id word{};
    Id mask{};
    if (index.IsImmediate()) {
        // The flags are packed 32 to a word. Base 32 with index 5 gives bit 37, which is word 1
        // and mask 1 << 5 = 32. For an immediate this is worked out during translation, leaving
        // just the load and the test in the shader.
        const u32 bit = base + index.U32();
        word = ctx.OpLoad(ctx.U32[1], ctx.OpAccessChain(pointer_type, ctx.scale_block, member_index,
                                                        ctx.Const(bit >> 5)));
        mask = ctx.Const(1u << (bit & 31));
    } else {
        Id bit = ctx.Def(index);
        if (base != 0) {
            bit = ctx.OpIAdd(ctx.U32[1], bit, ctx.Const(base));
        }
        // The same split as for an immediate, done at run time: the upper bits select the word and
        // the low five select the bit in it.
        const Id word_index = ctx.OpShiftRightLogical(ctx.U32[1], bit, ctx.Const(5u));
        word = ctx.OpLoad(ctx.U32[1], ctx.OpAccessChain(pointer_type, ctx.scale_block, member_index, word_index));
        mask = ctx.OpShiftLeftLogical(ctx.U32[1], ctx.Const(1u),
                                      ctx.OpBitwiseAnd(ctx.U32[1], bit, ctx.Const(31u)));
    }
    return ctx.OpINotEqual(ctx.U1, ctx.OpBitwiseAnd(ctx.U32[1], word, mask), ctx.c_u32_zero);
}

using ImageAtomic = Id (Sirit::Module::*)(Id, Id, Id, Id, Id);

Id ImageAtomicU32(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id value,
                  ImageAtomic atomic) {
    // Atomics support just element 0 of a descriptor, given as an immediate; this lets the code
    // below use the variable directly.
    if (!index.IsImmediate() || index.U32() != 0) {
        throw NotImplementedException("Image indexing");
    }
    const IR::TextureInstInfo info = InfoOf(inst);
    const Id image = info.Type() == TextureType::TexBuffer
                         ? DefinitionAt(ctx.image_buffer_defs, info.descriptor_slot, "Image buffer").id
                         : DefinitionAt(ctx.image_defs, info.descriptor_slot, "Image").id;
    // The texel pointer is formed from the image variable, not from a loaded image as in reads and
    // writes. The last operand is the sample number, 0 here.
    const Id pointer = ctx.OpImageTexelPointer(ctx.ptr_image_u32, image, coords, ctx.c_u32_zero);
    // Device scope with memory semantics of 0, so the operation is atomic but orders no other
    // memory access. The result is the texel's value from before the operation.
    return (ctx.*atomic)(ctx.U32[1], pointer, ctx.Const(kScopeDevice), ctx.c_u32_zero, value);
}

}  // namespace

Id EmitImageSampleImplicitLod(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id bias_lc,
                              const IR::Value& offset) {
    const IR::TextureInstInfo info = InfoOf(inst);
    const Id texture = Texture(ctx, info, index);
    // Implicit LOD takes its level from derivatives between neighbouring fragments. The other path
    // fixes the level, so it does not read bias_lc.
    if (ctx.stage == Stage::Fragment) {
        const ImageOperands operands = ImplicitLodOperands(ctx, info, bias_lc, offset);
        return EmitColor(
            ctx, inst,
            [&](Id type) { return ctx.OpImageSampleImplicitLod(type, texture, coords, operands.OptionalMask(), operands.Span()); },
            [&](Id type) {
                return ctx.OpImageSparseSampleImplicitLod(type, texture, coords, operands.OptionalMask(), operands.Span());
            });
    }
    // No derivatives outside the fragment stage: level 0.
    const ImageOperands operands = LodOperands(ctx, ctx.c_f32_zero, offset);
    return EmitColor(
        ctx, inst,
        [&](Id type) { return ctx.OpImageSampleExplicitLod(type, texture, coords, operands.Mask(), operands.Span()); },
        [&](Id type) {
            return ctx.OpImageSparseSampleExplicitLod(type, texture, coords, operands.Mask(), operands.Span());
        });
}

Id EmitImageSampleExplicitLod(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id lod,
                              const IR::Value& offset) {
    const Id texture = Texture(ctx, InfoOf(inst), index);
    // The level is given by the instruction, so unlike the implicit form this needs no distinction
    // between stages.
    const ImageOperands operands = LodOperands(ctx, lod, offset);
    return EmitColor(
        ctx, inst,
        [&](Id type) { return ctx.OpImageSampleExplicitLod(type, texture, coords, operands.Mask(), operands.Span()); },
        [&](Id type) {
            return ctx.OpImageSparseSampleExplicitLod(type, texture, coords, operands.Mask(), operands.Span());
        });
}

Id EmitImageSampleDrefImplicitLod(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id dref,
                                  Id bias_lc, const IR::Value& offset) {
    const IR::TextureInstInfo info = InfoOf(inst);
    const Id texture = Texture(ctx, info, index);
    if (ctx.stage == Stage::Fragment) {
        const ImageOperands operands = ImplicitLodOperands(ctx, info, bias_lc, offset);
        // A depth comparison yields a single float, so this calls Emit directly and skips the
        // integer handling of EmitColor.
        return Emit(
            ctx, inst, ctx.F32[1],
            [&](Id type) {
                return ctx.OpImageSampleDrefImplicitLod(type, texture, coords, dref, operands.OptionalMask(),
                                                        operands.Span());
            },
            [&](Id type) {
                return ctx.OpImageSparseSampleDrefImplicitLod(type, texture, coords, dref, operands.OptionalMask(),
                                                              operands.Span());
            });
    }
    // Mirrors the colour sample outside the fragment stage, again with level 0 and no use of
    // bias_lc.
    const ImageOperands operands = LodOperands(ctx, ctx.c_f32_zero, offset);
    return Emit(
        ctx, inst, ctx.F32[1],
        [&](Id type) {
            return ctx.OpImageSampleDrefExplicitLod(type, texture, coords, dref, operands.Mask(), operands.Span());
        },
        [&](Id type) {
            return ctx.OpImageSparseSampleDrefExplicitLod(type, texture, coords, dref, operands.Mask(), operands.Span());
        });
}

Id EmitImageSampleDrefExplicitLod(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id dref,
                                  Id lod, const IR::Value& offset) {
    const Id texture = Texture(ctx, InfoOf(inst), index);
    const ImageOperands operands = LodOperands(ctx, lod, offset);
    return Emit(
        ctx, inst, ctx.F32[1],
        [&](Id type) {
            return ctx.OpImageSampleDrefExplicitLod(type, texture, coords, dref, operands.Mask(), operands.Span());
        },
        [&](Id type) {
            return ctx.OpImageSparseSampleDrefExplicitLod(type, texture, coords, dref, operands.Mask(), operands.Span());
        });
}

Id EmitImageGather(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, const IR::Value& offset,
                   const IR::Value& offset2) {
    const IR::TextureInstInfo info = InfoOf(inst);
    const ImageOperands operands = GatherOperands(ctx, offset, offset2);
    // May emit a size query and arithmetic of its own, so it has to run before the gather that
    // uses its result.
    const Id nudged = NudgedGatherCoords(ctx, info, index, coords);
    const Id texture = Texture(ctx, info, index);
    // Selects which channel is collected from the four texels. The depth gather below has no such
    // operand, because its reference value takes that place.
    const Id component = ctx.Const(static_cast<u32>(info.gather_channel));
    return EmitColor(
        ctx, inst,
        [&](Id type) {
            return ctx.OpImageGather(type, texture, nudged, component, operands.OptionalMask(), operands.Span());
        },
        [&](Id type) {
            return ctx.OpImageSparseGather(type, texture, nudged, component, operands.OptionalMask(), operands.Span());
        });
}

Id EmitImageGatherDref(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, const IR::Value& offset,
                       const IR::Value& offset2, Id dref) {
    const IR::TextureInstInfo info = InfoOf(inst);
    const ImageOperands operands = GatherOperands(ctx, offset, offset2);
    const Id nudged = NudgedGatherCoords(ctx, info, index, coords);
    const Id texture = Texture(ctx, info, index);
    // Four floats, one comparison result for each gathered texel, so the integer path is not
    // needed here either.
    return Emit(
        ctx, inst, ctx.F32[4],
        [&](Id type) {
            return ctx.OpImageDrefGather(type, texture, nudged, dref, operands.OptionalMask(), operands.Span());
        },
        [&](Id type) {
            return ctx.OpImageSparseDrefGather(type, texture, nudged, dref, operands.OptionalMask(), operands.Span());
        });
}

Id EmitImageFetch(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id offset, Id lod,
                  Id sample) {
    const IR::TextureInstInfo info = InfoOf(inst);
    const Id moved = AddFetchOffset(ctx, info.Type(), coords, offset);
    ImageOperands operands;
    // A sample number rules out a level, because multisampled images have a single one. An id of
    // zero means the operand is absent.
    if (sample.value != 0) {
        operands.Add(spv::ImageOperandsMask::Sample, sample);
    } else if (lod.value != 0 && info.Type() != TextureType::TexBuffer) {
        // Buffers have no mip levels, so for them a level given by the instruction is left out.
        operands.Add(spv::ImageOperandsMask::Lod, lod);
    }
    const Id image = TextureImage(ctx, info, index);
    return EmitColor(
        ctx, inst,
        [&](Id type) { return ctx.OpImageFetch(type, image, moved, operands.OptionalMask(), operands.Span()); },
        [&](Id type) { return ctx.OpImageSparseFetch(type, image, moved, operands.OptionalMask(), operands.Span()); });
}

Id EmitImageQueryDimensions(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id lod,
                            const IR::Value& skip_levels) {
    const IR::TextureInstInfo info = InfoOf(inst);
    const Id image = TextureImage(ctx, info, index);
    const Id zero = ctx.c_u32_zero;
    // A lambda, so that the level query is emitted only when it is wanted. skip_levels is read
    // during translation and must be an immediate.
    const auto levels = [&] { return skip_levels.U1() ? zero : ctx.OpImageQueryLevels(ctx.U32[1], image); };
    // Returns before the lookup below, which would take the buffer's slot for an index into the
    // texture list.
    if (info.Type() == TextureType::TexBuffer) {
        return ctx.OpCompositeConstruct(ctx.U32[4], ctx.OpImageQuerySize(ctx.U32[1], image), zero, zero, zero);
    }
    const bool multisample = DefinitionAt(ctx.texture_defs, info.descriptor_slot, "Texture").multisample_image;
    const auto size = [&](u32 components) {
        // SPIR-V forbids a level operand on the size query of a multisampled image.
        return multisample ? ctx.OpImageQuerySize(ctx.U32[components], image)
                           : ctx.OpImageQuerySizeLod(ctx.U32[components], image, lod);
    };
    // The result has four components with the level count last; unused sizes are 0. A 1D array
    // gives (width, layers, 0, levels), and a cube gives (width, height, 0, levels).
    switch (info.Type()) {
    case TextureType::Tex1D:
        return ctx.OpCompositeConstruct(ctx.U32[4], size(1), zero, zero, levels());
    case TextureType::Tex1DArray:
    case TextureType::Tex2D:
    case TextureType::Tex2DRect:
    case TextureType::TexCube:
        return ctx.OpCompositeConstruct(ctx.U32[4], size(2), zero, levels());
    default:
        // Covers the kinds with three sizes: 2D arrays and cube arrays end in a layer count, 3D
        // textures in their depth.
        return ctx.OpCompositeConstruct(ctx.U32[4], size(3), levels());
    }
}

Id EmitImageQueryLod(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords) {
    const Id texture = Texture(ctx, InfoOf(inst), index);
    const Id lod = ctx.OpImageQueryLod(ctx.F32[2], texture, coords);
    // The query returns two floats; zeros fill the result up to four components.
    return ctx.OpCompositeConstruct(ctx.F32[4], lod, ctx.c_f32_zero, ctx.c_f32_zero);
}

Id EmitImageGradient(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id derivatives,
                     const IR::Value& offset, Id lod_clamp) {
    const IR::TextureInstInfo info = InfoOf(inst);
    const u32 count = info.derivative_count;
    ImageOperands operands;
    if (derivatives.value == 0) {
        throw LogicError("Derivatives must be present");
    }
    const auto component = [&](Id vector, u32 element) { return ctx.OpCompositeExtract(ctx.F32[1], vector, element); };
    // Derivatives arrive interleaved by axis as (dx0, dy0, dx1, dy1), which has no room for a
    // third axis. Its pair comes in the offset operand, so this form cannot have a texel offset as
    // well.
    if (count == 3) {
        // The offset operand carries the second derivative vector.
        const Id second = offset.IsEmpty() ? Id{} : ctx.Def(offset);
        if (second.value == 0) {
            throw LogicError("Derivatives must be present");
        }
        // Even components form the x gradient and odd ones the y gradient; the third axis adds
        // components 0 and 1 of the second vector.
        const Id x = ctx.OpCompositeConstruct(ctx.F32[3], component(derivatives, 0), component(derivatives, 2),
                                              component(second, 0));
        const Id y = ctx.OpCompositeConstruct(ctx.F32[3], component(derivatives, 1), component(derivatives, 3),
                                              component(second, 1));
        operands.Add(spv::ImageOperandsMask::Grad, x, y);
    } else {
        std::vector<Id> x;
        std::vector<Id> y;
        // A count of 0 is treated as 1. With a count of 2, x takes components 0 and 2, and y takes
        // 1 and 3.
        for (u32 element = 0; element < std::max(count, 1u); ++element) {
            x.push_back(component(derivatives, element * 2));
            y.push_back(component(derivatives, element * 2 + 1));
        }
        const auto build = [&](const std::vector<Id>& parts) {
            // A one-dimensional gradient must be a scalar, so a single part is returned without
            // building a vector.
            return parts.size() == 1 ? parts.front() : ctx.OpCompositeConstruct(ctx.F32[parts.size()], parts);
        };
        operands.Add(spv::ImageOperandsMask::Grad, build(x), build(y));
        operands.AddOffset(ctx, offset, false, false);
    }
    // Added after Grad and any offset, as the mask order requires.
    if (info.lod_clamp_present) {
        operands.Add(spv::ImageOperandsMask::MinLod, lod_clamp);
    }
    const Id texture = Texture(ctx, info, index);
    return EmitColor(
        ctx, inst,
        [&](Id type) { return ctx.OpImageSampleExplicitLod(type, texture, coords, operands.Mask(), operands.Span()); },
        [&](Id type) {
            return ctx.OpImageSparseSampleExplicitLod(type, texture, coords, operands.Mask(), operands.Span());
        });
}

Id EmitImageRead(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords) {
    const IR::TextureInstInfo info = InfoOf(inst);
    // Reading without a declared format needs host support. Without it the result is a zero vector
    // of the usual type, so users of the value still get a valid id.
    if (info.storage_format == static_cast<u32>(ImageFormat::Typeless) && !ctx.profile.has_typeless_image_loads) {
        LOG_WARNING(Shader_SPIRV, "Typeless image read not supported by host");
        return ctx.ConstantNull(ctx.U32[4]);
    }
    const auto [image, is_integer] = Image(ctx, info, index);
    const Id type = is_integer ? ctx.U32[4] : ctx.F32[4];
    const Id texel = Emit(
        ctx, inst, type, [&](Id result_type) { return ctx.OpImageRead(result_type, image, coords); },
        [&](Id result_type) { return ctx.OpImageSparseRead(result_type, image, coords); });
    // Callers get unsigned vectors for every format; a float texel of 1.0 comes back as
    // 0x3F800000.
    return is_integer ? texel : ctx.OpBitcast(ctx.U32[4], texel);
}

void EmitImageWrite(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id color) {
    const auto [image, is_integer] = Image(ctx, InfoOf(inst), index);
    // The reverse of the read: the colour arrives as unsigned bits and is reinterpreted as floats
    // unless the image is an integer one.
    ctx.OpImageWrite(image, coords, is_integer ? color : ctx.OpBitcast(ctx.F32[4], color));
}

Id EmitIsTextureScaled(EmitContext& ctx, const IR::Value& index) {
    // Textures and images keep their flags in separate members of the push constant block, each
    // with its own first bit.
    return IsScaled(ctx, index, ctx.scale_member_textures, ctx.first_texture_scale_bit);
}

Id EmitIsImageScaled(EmitContext& ctx, const IR::Value& index) {
    return IsScaled(ctx, index, ctx.scale_member_images, ctx.first_image_scale_bit);
}

Id EmitImageAtomicIAdd32(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id value) {
    return ImageAtomicU32(ctx, inst, index, coords, value, &Sirit::Module::OpAtomicIAdd);
}

Id EmitImageAtomicSMin32(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id value) {
    // The texel type is unsigned throughout, and the opcode alone decides how bits are compared:
    // 0xFFFFFFFF counts as -1 here and wins against 0, but in the unsigned minimum it loses.
    return ImageAtomicU32(ctx, inst, index, coords, value, &Sirit::Module::OpAtomicSMin);
}

Id EmitImageAtomicUMin32(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id value) {
    return ImageAtomicU32(ctx, inst, index, coords, value, &Sirit::Module::OpAtomicUMin);
}

Id EmitImageAtomicSMax32(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id value) {
    // The signed view again: between 0xFFFFFFFF and 0 this keeps 0, while the unsigned maximum
    // keeps 0xFFFFFFFF.
    return ImageAtomicU32(ctx, inst, index, coords, value, &Sirit::Module::OpAtomicSMax);
}

Id EmitImageAtomicUMax32(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id value) {
    return ImageAtomicU32(ctx, inst, index, coords, value, &Sirit::Module::OpAtomicUMax);
}

Id EmitImageAtomicAnd32(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id value) {
    return ImageAtomicU32(ctx, inst, index, coords, value, &Sirit::Module::OpAtomicAnd);
}

Id EmitImageAtomicOr32(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id value) {
    return ImageAtomicU32(ctx, inst, index, coords, value, &Sirit::Module::OpAtomicOr);
}

Id EmitImageAtomicXor32(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id value) {
    return ImageAtomicU32(ctx, inst, index, coords, value, &Sirit::Module::OpAtomicXor);
}

Id EmitImageAtomicExchange32(EmitContext& ctx, IR::Inst* inst, const IR::Value& index, Id coords, Id value) {
    // Stores the value without combining it with the old one. The opcode takes the same operands
    // as the arithmetic ones, so it fits the shared helper.
    return ImageAtomicU32(ctx, inst, index, coords, value, &Sirit::Module::OpAtomicExchange);
}

}  // namespace Shader::Backend::SPIRV
