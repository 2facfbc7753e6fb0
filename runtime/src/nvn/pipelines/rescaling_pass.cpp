// The layer's rescaling pass. Unlike the compiler's own pass, whose factors
// are constants of the settings, the scale here is a per-draw number N read
// from the top four bits of the texture mask (N / 4 is the scale; 0 counts
// as 4), so one translated program serves every internal resolution.
#include "nvn/pipelines/rescaling_pass.h"

#include <cstdlib>

#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/frontend/ir/modifiers.h"
#include "shader_compiler/ir_opt/passes.h"

namespace rt::nvn {

namespace {

using Shader::IR::Opcode;
namespace IR = Shader::IR;

// Texture-mask bits 124 to 127 hold N.
constexpr uint32_t kScaleCodeBit = 124;
// A position read whose shuffle was rewritten instead.
constexpr uint32_t kLeftAlone = 0xdeadbeef;

// What one run of the pass carries along. The coordinate and query cases report through used;
// position_used records that ScaleSubPixel added position reads; code caches N and is empty until
// ScaleCode first runs.
struct Factor {
    bool used = false;
    bool position_used = false;
    IR::Program& program;
    RescaleRange range;
    IR::U32 code{};
};

// Instructions emitted at this iterator land before inst. A forward sweep has already passed that
// point, so it does not visit and rewrite them again.
IR::Block::iterator Position(IR::Inst& inst) { return IR::Block::InstructionList::s_iterator_to(inst); }

bool IsFragmentPosition(IR::Attribute attribute) {
    return attribute == IR::Attribute::PositionX || attribute == IR::Attribute::PositionY;
}

bool IsRescaledType(const IR::Inst& inst) {
    const auto type = inst.Flags<IR::TextureInstInfo>().Type();
    return type == Shader::TextureType::Tex2D || type == Shader::TextureType::Tex2DArray;
}

// N, built once at the start of the first block (after its prologue).
IR::U32 ScaleCode(Factor& factor) {
    // One value can serve the whole program because the first block dominates the others. It is
    // emitted on first need, so a program without scaled accesses gets no extra code.
    if (!factor.code.IsEmpty()) return factor.code;
    IR::Block& entry = *factor.program.blocks.front();
    auto at = entry.begin();
    while (at != entry.end() && at->GetOpcode() == Opcode::Prologue) ++at;
    IR::IREmitter ir{entry, at};
    IR::U32 bits = ir.Imm32(0u);
    for (uint32_t i = 0; i < 4; ++i) {
        // The index is relative to the stage's first texture bit, which SetRescaleBase hands to
        // the back end, so the base is subtracted. Geometry (base 96) asks for 28 to 31, fragment
        // (base 0) for 124 to 127.
        const IR::U1 set = ir.IsTextureScaled(ir.Imm32(kScaleCodeBit + i - factor.range.texture_base));
        bits = ir.BitwiseOr(bits, IR::U32{ir.Select(set, ir.Imm32(1u << i), ir.Imm32(0u))});
    }
    // Besides meaning scale 1, the replacement of 0 by 4 keeps the division in PatchQuery away
    // from zero.
    factor.code = IR::U32{ir.Select(ir.IEqual(bits, ir.Imm32(0u)), ir.Imm32(4u), bits)};
    return factor.code;
}

// Computes value × N / 4 in integers: with N = 6, 100 becomes 600 >> 2 = 150. The shift is
// arithmetic because fetch offsets may be negative: -3 becomes -18 >> 2 = -5. An unscaled texture
// keeps its value through the select.
IR::U32 ScaleInteger(IR::IREmitter& ir, Factor& factor, const IR::U1& scaled, const IR::U32& value) {
    const IR::U32 times_n = ir.IMul(value, ScaleCode(factor));
    return IR::U32{ir.Select(scaled, IR::U32{ir.ShiftRightArithmetic(times_n, ir.Imm32(2u))}, value)};
}

// c × u + (f − u × floor(f / u)) with u = N / 4: the texel of the scaled
// image that this fragment covers.
IR::U32 ScaleSubPixel(IR::IREmitter& ir, Factor& factor, const IR::U1& scaled, const IR::U32& value,
                      IR::Attribute attribute) {
    // With N = 8, u is 2. For c = 10 and a fragment at 21.5, base is 20, the cell starts at 2 ×
    // floor(10.75) = 20, and 20 + 1.5 truncates to texel 21.
    const IR::F32 up = ir.FPMul(ir.ConvertUToF(32, 32, ScaleCode(factor)), ir.Imm32(0.25f));
    const IR::F32 down = ir.FPRecip(up);
    // The raw position in scaled pixels is wanted here. Being emitted before the instruction under
    // the sweep, this read escapes the down-scaling that PatchInstruction applies to the program's
    // own reads.
    const IR::F32 frag = ir.GetAttribute(attribute);
    const IR::F32 base = ir.FPMul(ir.ConvertUToF(32, 32, value), up);
    const IR::F32 cell = ir.FPMul(up, ir.FPFloor(ir.FPMul(frag, down)));
    factor.position_used = true;
    return IR::U32{ir.Select(scaled, ir.ConvertFToU(32, ir.FPAdd(base, ir.FPAdd(frag, ir.FPNeg(cell)))), value)};
}

// Rewrites x and y of the vector in argument `arg`; the layer of a 2D
// array is kept unless `two_only` (a fetch offset).
void ScaleVector(IR::Block& block, IR::Inst& inst, size_t arg, bool two_only, bool sub_pixel, Factor& factor,
                 const IR::U1& scaled) {
    const IR::Value vector = inst.Arg(arg);
    // An absent optional argument, such as a fetch without an offset, is left absent.
    if (vector.IsEmpty()) return;
    IR::IREmitter ir{block, Position(inst)};
    IR::U32 xy[2];
    for (size_t c = 0; c < 2; ++c) {
        const IR::U32 component{ir.CompositeExtract(vector, c)};
        xy[c] = sub_pixel ? ScaleSubPixel(ir, factor, scaled, component,
                                          c == 0 ? IR::Attribute::PositionX : IR::Attribute::PositionY)
                          : ScaleInteger(ir, factor, scaled, component);
    }
    const bool array = inst.Flags<IR::TextureInstInfo>().Type() == Shader::TextureType::Tex2DArray;
    if (array && !two_only) {
        inst.SetArg(arg, ir.CompositeConstruct(xy[0], xy[1], ir.CompositeExtract(vector, 2)));
    } else {
        inst.SetArg(arg, ir.CompositeConstruct(xy[0], xy[1]));
    }
}

uint32_t SlotOf(const IR::Inst& inst) { return inst.Flags<IR::TextureInstInfo>().descriptor_slot; }

void PatchCoordinates(IR::Block& block, IR::Inst& inst, bool image, Factor& factor) {
    const uint32_t count = image ? factor.range.image_count : factor.range.texture_count;
    // A slot at or past the count has no scale bit of its own and is left untouched; for geometry
    // that means texture slot 16 and up. Types other than 2D and 2D array keep their coordinates
    // as well.
    if (!IsRescaledType(inst) || SlotOf(inst) >= count) return;
    IR::IREmitter ir{block, Position(inst)};
    const IR::U32 index = ir.Imm32(SlotOf(inst));
    const IR::U1 scaled = image ? ir.IsImageScaled(index) : ir.IsTextureScaled(index);
    const bool fragment = factor.program.stage == Shader::Stage::Fragment;
    // Only a fragment shader has a position from which to take the remainder inside the scaled
    // cell; other stages address the first texel of the cell.
    ScaleVector(block, inst, 1, false, fragment, factor, scaled);
    // The offset is scaled as a plain integer, since the coordinate already carries the sub-pixel
    // remainder and adding it twice would miss the texel.
    if (!image) ScaleVector(block, inst, 2, true, false, factor, scaled);
    factor.used = true;
}

void PatchQuery(IR::Block& block, IR::Inst& inst, Factor& factor) {
    if (!IsRescaledType(inst) || SlotOf(inst) >= factor.range.texture_count) return;
    IR::IREmitter ir{block, Position(inst)};
    // The clone keeps the real query alive. The results below are computed from it and then
    // replace all uses of the original; computed from the original itself, they would end up as
    // their own input.
    const IR::Value query{&*block.PrependNewInst(Position(inst), inst)};
    const IR::U1 scaled = ir.IsTextureScaled(ir.Imm32(SlotOf(inst)));
    IR::U32 size[2];
    for (size_t c = 0; c < 2; ++c) {
        const IR::U32 value{ir.CompositeExtract(query, c)};
        // The inverse of ScaleInteger, so the guest sees its own size: 2048 texels at N = 8 give
        // 8192 / 8 = 1024. The division is unsigned and rounds down.
        const IR::U32 down = ir.IDiv(IR::U32{ir.ShiftLeftLogical(value, ir.Imm32(2u))}, ScaleCode(factor), false);
        size[c] = IR::U32{ir.Select(scaled, down, value)};
    }
    // The third and fourth components are not widths or heights and pass through unscaled.
    inst.ReplaceUsesWith(
        ir.CompositeConstruct(size[0], size[1], ir.CompositeExtract(query, 2), ir.CompositeExtract(query, 3)));
    factor.used = true;
}

bool IsShuffle(Opcode op) {
    return op == Opcode::ShuffleIndex || op == Opcode::ShuffleUp || op == Opcode::ShuffleDown ||
           op == Opcode::ShuffleButterfly;
}

// Matches a shuffle whose operand is a bit cast of a read of position x or y and returns that
// read, or null for any other operand, immediates included.
IR::Inst* ShuffledPosition(const IR::Inst& shuffle) {
    IR::Inst* const cast = shuffle.Arg(0).TryInstRecursive();
    if (cast == nullptr || cast->GetOpcode() != Opcode::BitCastU32F32) return nullptr;
    IR::Inst* const read = cast->Arg(0).TryInstRecursive();
    if (read == nullptr || read->GetOpcode() != Opcode::GetAttribute || !IsFragmentPosition(read->Arg(0).Attribute())) {
        return nullptr;
    }
    return read;
}

// A shuffle of a position's bits: the users get the shuffled value scaled
// back to guest units, as an unsigned number like the shuffle's own result.
bool PatchShuffles(IR::Program& program) {
    bool any = false;
    for (IR::Block* const block : program.post_order_blocks) {
        for (IR::Inst& inst : *block) {
            if (!IsShuffle(inst.GetOpcode())) continue;
            IR::Inst* const position = ShuffledPosition(inst);
            if (position == nullptr) continue;
            // The mark is what makes the main sweep pass over this read, so PatchShuffles has to
            // run first.
            position->SetFlags(kLeftAlone);
            const IR::U32 copy{IR::Value{&*block->PrependNewInst(Position(inst), inst)}};
            IR::IREmitter ir{*block, Position(inst)};
            const IR::F32 factor = ir.FPRecip(ir.ResolutionDownFactor());
            inst.ReplaceUsesWith(IR::U32{ir.ConvertFToU(32, IR::F32{ir.FPMul(ir.ConvertUToF(32, 32, copy), factor)})});
            any = true;
        }
    }
    return any;
}

// One instruction of the main sweep; true when it was rewritten outside
// the coordinate and query cases.
bool PatchInstruction(IR::Block& block, IR::Inst& inst, Factor& factor) {
    const bool fragment = factor.program.stage == Shader::Stage::Fragment;
    switch (inst.GetOpcode()) {
    case Opcode::GetAttribute:
        if (!fragment || !IsFragmentPosition(inst.Arg(0).Attribute()) || inst.Flags<uint32_t>() == kLeftAlone) {
            return false;
        } else {
            IR::IREmitter ir{block, Position(inst)};
            // Fragment positions arrive in scaled pixels and the program expects guest pixels. A
            // fresh read is emitted and scaled, because scaling inst itself and then replacing its
            // uses would feed the product into itself.
            inst.ReplaceUsesWith(ir.FPMul(ir.GetAttribute(inst.Arg(0).Attribute()), ir.ResolutionDownFactor()));
            return true;
        }
    case Opcode::SetAttribute:
        if (factor.program.stage == Shader::Stage::Compute || inst.Arg(0).Attribute() != IR::Attribute::PointSize) {
            return false;
        } else {
            IR::IREmitter ir{block, Position(inst)};
            const IR::F32 size{inst.Arg(1)};
            // The opposite direction: the program writes the size in guest pixels, so it is
            // multiplied by the reciprocal of the down factor. The argument is changed in place,
            // and the instruction is visited once, so the size is scaled once.
            inst.SetArg(1, ir.FPMul(size, ir.FPRecip(ir.ResolutionDownFactor())));
            return true;
        }
    case Opcode::ImageFetch:
        PatchCoordinates(block, inst, false, factor);
        // False does not hide a change: PatchCoordinates sets used when it rewrites something, and
        // RescalingPass tests both.
        return false;
    case Opcode::ImageRead:
        PatchCoordinates(block, inst, true, factor);
        return false;
    case Opcode::ImageQueryDimensions:
        PatchQuery(block, inst, factor);
        return false;
    default:
        return false;
    }
}

} // namespace

bool RescalingPassOn() {
    static const bool on = [] {
        const char* value = std::getenv("RT_NVN_RESCALE_PASS");
        // On when unset. Only the first character counts, so "01" switches it off just as "0"
        // does.
        return value == nullptr || value[0] != '0';
    }();
    return on;
}

// The graphics stages share one mask without overlap: textures take fragment 0 to 63, vertex 64 to
// 95, geometry 96 to 111, tessellation control 112 to 117 and evaluation 118 to 123, which leaves
// 124 to 127 for N. Images fill 0 to 63 in the same order. Enlarging one range means shrinking or
// moving another. The default case has the masks to itself.
RescaleRange RescaleRangeOf(Shader::Stage stage) {
    switch (stage) {
    case Shader::Stage::VertexA:
    case Shader::Stage::VertexB:
        return {64, 32, 32, 16};
    case Shader::Stage::TessellationControl:
        return {112, 6, 56, 4};
    case Shader::Stage::TessellationEval:
        return {118, 6, 60, 4};
    case Shader::Stage::Geometry:
        return {96, 16, 48, 8};
    case Shader::Stage::Fragment:
        return {0, 64, 0, 32};
    default:
        return {0, 124, 0, 64};
    }
}

// Has to agree with RescaleRangeOf, because ScaleCode subtracts the same base when it looks up N.
void SetRescaleBase(Shader::Backend::Bindings& bindings, Shader::Stage stage) {
    const bool own_base = stage != Shader::Stage::Fragment && stage != Shader::Stage::Compute;
    const RescaleRange range = RescaleRangeOf(stage);
    bindings.next_texture_scale_bit = own_base ? range.texture_base : 0;
    bindings.next_image_scale_bit = own_base ? range.image_base : 0;
}

void RescalingPass(IR::Program& program) {
    // ScaleCode takes the first block without a check, so a program with no blocks must stop here.
    if (!RescalingPassOn() || program.blocks.empty()) return;
    Factor factor{.program = program, .range = RescaleRangeOf(program.stage)};
    bool rewritten = program.stage == Shader::Stage::Fragment && PatchShuffles(program);
    for (IR::Block* const block : program.post_order_blocks) {
        // The compound assignment does not short-circuit: each instruction is visited even after
        // rewritten has become true.
        for (IR::Inst& inst : *block) rewritten |= PatchInstruction(*block, inst, factor);
    }
    // An untouched program keeps its info as it was and does not ask for rescaling data.
    if (!rewritten && !factor.used) return;
    // Removes the original reads and queries whose uses now point at replacements.
    Shader::Optimization::DeadCodeEliminationPass(program);
    program.info.uses_rescaling_input = true;
    // The program may never have read its position before; the reads added by ScaleSubPixel must
    // be recorded as loaded inputs all the same.
    if (factor.position_used) {
        program.info.attribute_loads.Set(IR::Attribute::PositionX);
        program.info.attribute_loads.Set(IR::Attribute::PositionY);
    }
}

} // namespace rt::nvn
