// Corrections for a host that renders at a different resolution than the
// guest: fragment coordinates back to guest units, integer texel
// coordinates onto the scaled image, size queries in guest units and point
// sizes grown with the scale. Whether an image is scaled is known only when
// the shader runs, so each correction is guarded by IsTextureScaled or
// IsImageScaled; the factors are constants taken from the settings.
#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/frontend/ir/modifiers.h"
#include "shader_compiler/ir_opt/passes.h"

namespace Shader::Optimization {
namespace {
using IR::Opcode;

// A fragment coordinate read that feeds a shuffle; its users are rescaled
// after the shuffle instead.
constexpr u32 NOT_DOWNSCALED{0xdeadbeef};

bool IsFragmentPosition(IR::Attribute attribute) {
    return attribute == IR::Attribute::PositionX || attribute == IR::Attribute::PositionY;
}

// Both callers return early on false, so other texture types keep their coordinates and sizes as
// the guest gave them.
bool IsRescaledType(IR::TextureInstInfo info) {
    return info.Type() == TextureType::Tex2D || info.Type() == TextureType::Tex2DArray;
}

IR::Block::iterator Position(IR::Inst& inst) {
    return IR::Block::InstructionList::s_iterator_to(inst);
}

// Multiplies before it shifts so that the fraction counts: with up_scale 3 and down_shift 1, 101
// becomes 303 >> 1 = 151, while shifting first would give 50 * 3 = 150. A factor of one or a shift
// of zero emits no instruction.
IR::U32 Scale(IR::IREmitter& ir, const TranslationSettings& settings, const IR::U1& is_scaled,
              const IR::U32& value) {
    IR::U32 scaled{value};
    if (settings.up_scale != 1) {
        scaled = ir.IMul(scaled, ir.Imm32(settings.up_scale));
    }
    if (settings.down_shift != 0) {
        // The shift is arithmetic because texel offsets come through here too and may be negative:
        // -1 becomes -3 >> 1 = -2, where a logical shift would give a huge positive number.
        scaled = IR::U32{ir.ShiftRightArithmetic(scaled, ir.Imm32(settings.down_shift))};
    }
    return IR::U32{ir.Select(is_scaled, scaled, value)};
}

// Undoes Scale in the opposite order, shift first and division last. With up_scale 3 and
// down_shift 1, a host width of 1920 becomes 3840 / 3 = 1280; dividing first would lose a
// remainder that the shift could still have used.
IR::U32 DownScale(IR::IREmitter& ir, const TranslationSettings& settings,
                  const IR::U1& is_scaled, const IR::U32& value) {
    IR::U32 scaled{value};
    if (settings.down_shift != 0) {
        scaled = IR::U32{ir.ShiftLeftLogical(scaled, ir.Imm32(settings.down_shift))};
    }
    if (settings.up_scale != 1) {
        scaled = ir.IDiv(scaled, ir.Imm32(settings.up_scale), false);
    }
    return IR::U32{ir.Select(is_scaled, scaled, value)};
}

// value × up + (frag − up × floor(frag × down)): the texel of the scaled
// image that this fragment covers.
IR::U32 SubScale(IR::IREmitter& ir, const TranslationSettings& settings, const IR::U1& is_scaled,
                 const IR::U32& value, IR::Attribute attribute) {
    const IR::F32 up{ir.Imm32(settings.up_factor)};
    const IR::F32 down{ir.Imm32(settings.down_factor)};
    const IR::F32 base{ir.FPMul(ir.ConvertUToF(32, 32, value), up)};
    // This read is emitted in front of the instruction being patched, behind the place the walk
    // has reached, so PatchInstruction does not visit it. It therefore stays in host pixels, as
    // the formula needs.
    const IR::F32 frag{ir.GetAttribute(attribute)};
    // With up 2, down 0.5, frag 101.5 and value 50, the cell starts at 2 * floor(50.75) = 100, the
    // fragment lies 1.5 into it, and 100 + 1.5 = 101.5 selects texel 101.
    const IR::F32 cell{ir.FPMul(up, ir.FPFloor(ir.FPMul(frag, down)))};
    const IR::F32 deviation{ir.FPAdd(base, ir.FPAdd(frag, ir.FPNeg(cell)))};
    return IR::U32{ir.Select(is_scaled, ir.ConvertFToU(32, deviation), value)};
}

using ScaleComponent = IR::U32 (*)(IR::IREmitter&, const TranslationSettings&, const IR::U1&,
                                   const IR::U32&, size_t);

// Rewrites the coordinate vector in argument `arg` (x and y scaled; the
// layer of an array passes through).
void ScaleVector(IR::Block& block, IR::Inst& inst, size_t arg, bool keeps_layer,
                 const TranslationSettings& settings, const IR::U1& is_scaled,
                 ScaleComponent scale) {
    // Coordinates and offsets both come through here. An offset may be absent, and then nothing is
    // emitted or replaced.
    const IR::Value vector{inst.Arg(arg)};
    if (vector.IsEmpty()) {
        return;
    }
    const IR::TextureInstInfo info{inst.Flags<IR::TextureInstInfo>()};
    // Inserts directly in front of the instruction, which is after the code for is_scaled that the
    // caller has already placed there.
    IR::IREmitter ir{block, Position(inst)};
    const IR::U32 x{scale(ir, settings, is_scaled, IR::U32{ir.CompositeExtract(vector, 0)}, 0)};
    const IR::U32 y{scale(ir, settings, is_scaled, IR::U32{ir.CompositeExtract(vector, 1)}, 1)};
    // The layer is an index and not a distance, so it is not scaled. With keeps_layer false, as
    // for offsets, the vector is rebuilt from x and y alone even for an array.
    if (info.Type() == TextureType::Tex2DArray && keeps_layer) {
        const IR::Value layer{ir.CompositeExtract(vector, 2)};
        inst.SetArg(arg, ir.CompositeConstruct(x, y, layer));
    } else {
        inst.SetArg(arg, ir.CompositeConstruct(x, y));
    }
}

// The component number is ignored; the parameter is there to match ScaleComponent, so that
// ScaleVector can take either function.
IR::U32 ScaleComponentOf(IR::IREmitter& ir, const TranslationSettings& settings,
                         const IR::U1& is_scaled, const IR::U32& value, size_t) {
    return Scale(ir, settings, is_scaled, value);
}

IR::U32 SubScaleComponentOf(IR::IREmitter& ir, const TranslationSettings& settings,
                            const IR::U1& is_scaled, const IR::U32& value, size_t component) {
    // The component picks the fragment axis to refine with. ScaleVector passes 0 or 1 and no other
    // number.
    const IR::Attribute attribute{component == 0 ? IR::Attribute::PositionX
                                                 : IR::Attribute::PositionY};
    return SubScale(ir, settings, is_scaled, value, attribute);
}

// The settings are held by reference, so a Context must not outlive the object passed to
// RescalingPass.
struct Context {
    const TranslationSettings& settings;
    bool is_fragment;
};

// The slot is the one the texture pass stores in the flags, so descriptors have to be bound before
// this pass. Textures and images are numbered in separate lists: slot 0 can exist in both, and
// is_image must match the opcode to ask about the right one.
IR::U1 IsScaled(IR::IREmitter& ir, const IR::Inst& inst, bool is_image) {
    const IR::U32 index{ir.Imm32(u32{inst.Flags<IR::TextureInstInfo>().descriptor_slot})};
    return is_image ? ir.IsImageScaled(index) : ir.IsTextureScaled(index);
}

void PatchCoordinates(const Context& ctx, IR::Block& block, IR::Inst& inst, bool is_image) {
    if (!IsRescaledType(inst.Flags<IR::TextureInstInfo>())) {
        return;
    }
    IR::IREmitter ir{block, Position(inst)};
    const IR::U1 is_scaled{IsScaled(ir, inst, is_image)};
    // A fragment shader can refine the coordinate with its own position inside the scaled cell;
    // the other stages have no such position and use the plain product.
    const ScaleComponent scale{ctx.is_fragment ? SubScaleComponentOf : ScaleComponentOf};
    ScaleVector(block, inst, 1, true, ctx.settings, is_scaled, scale);
    if (!is_image) {
        // Argument 2 is the offset of a fetch. It takes the plain scale even in a fragment shader,
        // because SubScale would add the position inside the cell a second time.
        ScaleVector(block, inst, 2, false, ctx.settings, is_scaled, ScaleComponentOf);
    }
}

void PatchQueryDimensions(const Context& ctx, IR::Block& block, IR::Inst& inst) {
    IR::IREmitter ir{block, Position(inst)};
    const IR::U1 is_scaled{IsScaled(ir, inst, false)};
    if (!IsRescaledType(inst.Flags<IR::TextureInstInfo>())) {
        return;
    }
    // The copy performs the real query. The extracts below must read it and not the original,
    // whose uses are replaced by the composite built from them; otherwise the result would depend
    // on itself.
    const IR::Value query{&*block.PrependNewInst(Position(inst), inst)};
    const IR::U32 width{
        DownScale(ir, ctx.settings, is_scaled, IR::U32{ir.CompositeExtract(query, 0)})};
    const IR::U32 height{
        DownScale(ir, ctx.settings, is_scaled, IR::U32{ir.CompositeExtract(query, 1)})};
    // Level and sample counts do not depend on the resolution scale and pass through.
    const IR::Value levels{ir.CompositeExtract(query, 2)};
    const IR::Value samples{ir.CompositeExtract(query, 3)};
    inst.ReplaceUsesWith(ir.CompositeConstruct(width, height, levels, samples));
}

void PatchFragmentPosition(IR::Block& block, IR::Inst& inst) {
    IR::IREmitter ir{block, Position(inst)};
    const IR::F32 down_factor{ir.ResolutionDownFactor()};
    // A fresh read is emitted because the uses of the old one are about to go to the product. It
    // stands before the current instruction, so the walk does not meet it and scale it again.
    const IR::F32 position{ir.GetAttribute(inst.Arg(0).Attribute())};
    inst.ReplaceUsesWith(ir.FPMul(position, down_factor));
}

void PatchPointSize(IR::Block& block, IR::Inst& inst) {
    IR::IREmitter ir{block, Position(inst)};
    const IR::F32 size{inst.Arg(1)};
    // The reciprocal turns the down factor into a growth factor: with a down factor of 0.5, a size
    // of 4 becomes 8.
    inst.SetArg(1, ir.FPMul(size, ir.FPRecip(ir.ResolutionDownFactor())));
}

// Matches the plain image opcodes. Bindless and bound forms would fall into the default case
// unchanged, so TexturePass has to have replaced them.
void PatchInstruction(const Context& ctx, IR::Block& block, IR::Inst& inst) {
    switch (inst.GetOpcode()) {
    case Opcode::GetAttribute:
        if (ctx.is_fragment && IsFragmentPosition(inst.Arg(0).Attribute()) &&
            inst.Flags<u32>() != NOT_DOWNSCALED) {
            PatchFragmentPosition(block, inst);
        }
        break;
    case Opcode::SetAttribute:
        if (inst.Arg(0).Attribute() == IR::Attribute::PointSize &&
            inst.Flags<u32>() != NOT_DOWNSCALED) {
            PatchPointSize(block, inst);
        }
        break;
    case Opcode::ImageFetch:
        PatchCoordinates(ctx, block, inst, false);
        break;
    case Opcode::ImageRead:
        PatchCoordinates(ctx, block, inst, true);
        break;
    case Opcode::ImageQueryDimensions:
        PatchQueryDimensions(ctx, block, inst);
        break;
    default:
        break;
    }
}

bool IsShuffle(Opcode op) {
    return op == Opcode::ShuffleIndex || op == Opcode::ShuffleUp || op == Opcode::ShuffleDown ||
           op == Opcode::ShuffleButterfly;
}

// The GetAttribute of PositionX or PositionY whose bits the shuffle moves.
IR::Inst* ShuffledPosition(const IR::Inst& shuffle) {
    IR::Inst* const cast{shuffle.Arg(0).TryInstRecursive()};
    // A shuffle moves integers, so a float coordinate arrives through a bit cast. A coordinate
    // that went through arithmetic first does not match, and its shuffle is left alone.
    if (cast == nullptr || cast->GetOpcode() != Opcode::BitCastU32F32) {
        return nullptr;
    }
    IR::Inst* const read{cast->Arg(0).TryInstRecursive()};
    if (read == nullptr || read->GetOpcode() != Opcode::GetAttribute ||
        !IsFragmentPosition(read->Arg(0).Attribute())) {
        return nullptr;
    }
    return read;
}

// The shuffle still returns the coordinate's bits, so its users get bits
// back: with the hack the float is scaled and reinterpreted, without it the
// bits are scaled as a number (the older behaviour).
IR::U32 RescaledShuffle(IR::IREmitter& ir, const IR::U32& shuffled, bool rescale_hack) {
    const IR::F32 factor{ir.FPRecip(ir.ResolutionDownFactor())};
    if (rescale_hack) {
        const IR::F32 coordinate{ir.BitCast<IR::F32, IR::U32>(shuffled)};
        return ir.BitCast<IR::U32, IR::F32>(IR::F32{ir.FPMul(coordinate, factor)});
    }
    const IR::F32 number{ir.ConvertUToF(32, 32, shuffled)};
    return IR::U32{ir.ConvertFToU(32, IR::F32{ir.FPMul(number, factor)})};
}

void PatchShuffles(IR::Program& program, bool rescale_hack) {
    for (IR::Block* const block : program.post_order_blocks) {
        for (IR::Inst& inst : *block) {
            if (!IsShuffle(inst.GetOpcode())) {
                continue;
            }
            IR::Inst* const position{ShuffledPosition(inst)};
            if (position == nullptr) {
                continue;
            }
            // PatchInstruction skips a read with this mark, so the shuffle receives the raw
            // coordinate.
            position->SetFlags(NOT_DOWNSCALED);
            // The copy does the shuffling while the users of the original move to the rescaled
            // result. It lies before the current instruction, so this loop does not find it and
            // patch it again.
            const IR::U32 copy{IR::Value{&*block->PrependNewInst(Position(inst), inst)}};
            IR::IREmitter ir{*block, Position(inst)};
            inst.ReplaceUsesWith(RescaledShuffle(ir, copy, rescale_hack));
        }
    }
}
} // namespace

void RescalingPass(IR::Program& program, const TranslationSettings& settings) {
    const bool is_fragment{program.stage == Stage::Fragment};
    // The shuffles need a walk of their own before the main one: a position read comes before the
    // shuffle that uses it, so in a single walk it could be scaled before the shuffle was seen and
    // the read marked.
    if (is_fragment) {
        PatchShuffles(program, settings.rescale_hack);
    }
    const Context ctx{settings, is_fragment};
    for (IR::Block* const block : program.post_order_blocks) {
        for (IR::Inst& inst : *block) {
            PatchInstruction(ctx, *block, inst);
        }
    }
}

} // namespace Shader::Optimization
