// Images, subgroup operations and derivatives of the IR builder.
#include "shader_compiler/frontend/ir/ir_emitter.h"

namespace Shader::IR {

// Picks between the two opcode families of the image methods below: each one that tests its handle
// emits a Bound opcode when this returns true and the matching Bindless one otherwise, with the
// same operands either way. Resolving first matters, because an identity instruction that merely
// forwards a constant would otherwise count as a run-time handle. The test reads the handle as it
// stands when the method is called, so the opcode is fixed at that moment.
bool IREmitter::IsBoundHandle(const Value& handle) {
    // A bound texture's handle is a constant offset; any instruction result
    // (resolved through identities) is a handle computed at run time.
    return handle.Resolve().Inst() == nullptr;
}

namespace {
// The bias and level-of-detail clamp share one argument: both as an F32x2
// (bias in element 0), else whichever is present, else empty.
enum class BiasClamp { Neither, Bias, Clamp, Both };

// Presence is judged by IsEmpty alone, so a caller leaves out a bias or clamp by passing an empty
// F32. A present bias with an empty clamp gives Bias, and two empty values give Neither.
BiasClamp BiasClampOf(const F32& bias, const F32& lod_clamp) {
    if (!bias.IsEmpty() && !lod_clamp.IsEmpty()) {
        return BiasClamp::Both;
    }
    return !bias.IsEmpty() ? BiasClamp::Bias
                           : !lod_clamp.IsEmpty() ? BiasClamp::Clamp : BiasClamp::Neither;
}
} // namespace

// Samples with a level of detail that the caller does not supply, only adjusts through bias and
// lod_clamp. Both are folded into one operand, so the instruction has the same number of operands
// in all four cases.
Value IREmitter::ImageSampleImplicitLod(const Value& handle, const Value& coords, const F32& bias,
                                        const Value& offset, const F32& lod_clamp,
                                        TextureInstInfo info) {
    const BiasClamp kind{BiasClampOf(bias, lod_clamp)};
    // When both are present, CompositeConstruct appends an instruction of its own, which therefore
    // comes before the sample that uses it. With just one present, a bias and a clamp are both a
    // lone F32, so the operand by itself does not tell which it is. Every arm is a Value to give
    // the conditional a single type.
    const Value bias_lc{kind == BiasClamp::Both    ? CompositeConstruct(bias, lod_clamp)
                        : kind == BiasClamp::Bias  ? Value{bias}
                        : kind == BiasClamp::Clamp ? Value{lod_clamp}
                                                   : Value{}};
    const Opcode op{IsBoundHandle(handle) ? Opcode::BoundImageSampleImplicitLod
                                          : Opcode::BindlessImageSampleImplicitLod};
    return Inst(op, Flags{info}, handle, coords, bias_lc, offset);
}

// The caller names the level itself, so there is no bias or clamp to merge and lod takes the
// operand place that bias_lc has in the implicit form.
Value IREmitter::ImageSampleExplicitLod(const Value& handle, const Value& coords, const F32& lod,
                                        const Value& offset, TextureInstInfo info) {
    const Opcode op{IsBoundHandle(handle) ? Opcode::BoundImageSampleExplicitLod
                                          : Opcode::BindlessImageSampleExplicitLod};
    return Inst(op, Flags{info}, handle, coords, lod, offset);
}

// Depth-compare form of ImageSampleImplicitLod: dref sits between the coordinates and the merged
// bias and clamp, and the result is a single F32 instead of an untyped Value.
F32 IREmitter::ImageSampleDrefImplicitLod(const Value& handle, const Value& coords,
                                          const F32& dref, const F32& bias, const Value& offset,
                                          const F32& lod_clamp, TextureInstInfo info) {
    const BiasClamp kind{BiasClampOf(bias, lod_clamp)};
    const Value bias_lc{kind == BiasClamp::Both    ? CompositeConstruct(bias, lod_clamp)
                        : kind == BiasClamp::Bias  ? Value{bias}
                        : kind == BiasClamp::Clamp ? Value{lod_clamp}
                                                   : Value{}};
    const Opcode op{IsBoundHandle(handle) ? Opcode::BoundImageSampleDrefImplicitLod
                                          : Opcode::BindlessImageSampleDrefImplicitLod};
    return Inst<F32>(op, Flags{info}, handle, coords, dref, bias_lc, offset);
}

// The result is typed F32 as in the implicit compare form, while lod replaces the merged bias and
// clamp operand after dref.
F32 IREmitter::ImageSampleDrefExplicitLod(const Value& handle, const Value& coords,
                                          const F32& dref, const F32& lod, const Value& offset,
                                          TextureInstInfo info) {
    const Opcode op{IsBoundHandle(handle) ? Opcode::BoundImageSampleDrefExplicitLod
                                          : Opcode::BindlessImageSampleDrefExplicitLod};
    return Inst<F32>(op, Flags{info}, handle, coords, dref, lod, offset);
}

// Takes two offset operands where the sampling methods take one. Both are handed on as given, with
// no check here on whether either is empty.
Value IREmitter::ImageGather(const Value& handle, const Value& coords, const Value& offset,
                             const Value& offset2, TextureInstInfo info) {
    const Opcode op{IsBoundHandle(handle) ? Opcode::BoundImageGather
                                          : Opcode::BindlessImageGather};
    return Inst(op, Flags{info}, handle, coords, offset, offset2);
}

// Here dref is the last operand, after both offsets, unlike the sampling methods, which place it
// right after the coordinates. Operands are positional, so code that reads them has to follow the
// order of each opcode.
Value IREmitter::ImageGatherDref(const Value& handle, const Value& coords, const Value& offset,
                                 const Value& offset2, const F32& dref, TextureInstInfo info) {
    const Opcode op{IsBoundHandle(handle) ? Opcode::BoundImageGatherDref
                                          : Opcode::BindlessImageGatherDref};
    return Inst(op, Flags{info}, handle, coords, offset, offset2, dref);
}

// The offset comes before lod here, the reverse of ImageSampleExplicitLod, and the multisampling
// operand closes the list.
Value IREmitter::ImageFetch(const Value& handle, const Value& coords, const Value& offset,
                            const U32& lod, const U32& multisampling, TextureInstInfo info) {
    const Opcode op{IsBoundHandle(handle) ? Opcode::BoundImageFetch
                                          : Opcode::BindlessImageFetch};
    return Inst(op, Flags{info}, handle, coords, offset, lod, multisampling);
}

// This overload has no TextureInstInfo, so it sets no flags and must settle bound or bindless from
// the handle.
Value IREmitter::ImageQueryDimension(const Value& handle, const U32& lod, const U1& skip_mips) {
    const Opcode op{IsBoundHandle(handle) ? Opcode::BoundImageQueryDimensions
                                          : Opcode::BindlessImageQueryDimensions};
    return Inst(op, handle, lod, skip_mips);
}

// With info given, one opcode serves both kinds of handle and IsBoundHandle is not consulted.
// Adding or dropping the info argument at a call site therefore changes the opcode family as well
// as the flags.
Value IREmitter::ImageQueryDimension(const Value& handle, const U32& lod, const U1& skip_mips,
                                     TextureInstInfo info) {
    return Inst(Opcode::ImageQueryDimensions, Flags{info}, handle, lod, skip_mips);
}

Value IREmitter::ImageQueryLod(const Value& handle, const Value& coords, TextureInstInfo info) {
    const Opcode op{IsBoundHandle(handle) ? Opcode::BoundImageQueryLod
                                          : Opcode::BindlessImageQueryLod};
    return Inst(op, Flags{info}, handle, coords);
}

// The derivatives arrive as one Value, already combined by the caller. The clamp has its own
// operand here and is passed on even when empty, since there is no bias to share it with.
Value IREmitter::ImageGradient(const Value& handle, const Value& coords, const Value& derivatives,
                               const Value& offset, const F32& lod_clamp, TextureInstInfo info) {
    const Opcode op{IsBoundHandle(handle) ? Opcode::BoundImageGradient
                                          : Opcode::BindlessImageGradient};
    return Inst(op, Flags{info}, handle, coords, derivatives, offset, lod_clamp);
}

Value IREmitter::ImageRead(const Value& handle, const Value& coords, TextureInstInfo info) {
    const Opcode op{IsBoundHandle(handle) ? Opcode::BoundImageRead : Opcode::BindlessImageRead};
    return Inst(op, Flags{info}, handle, coords);
}

// Returns nothing: the instruction is emitted for its effect on the image, and the Value that Inst
// yields is dropped.
void IREmitter::ImageWrite(const Value& handle, const Value& coords, const Value& color,
                           TextureInstInfo info) {
    const Opcode op{IsBoundHandle(handle) ? Opcode::BoundImageWrite
                                          : Opcode::BindlessImageWrite};
    Inst(op, Flags{info}, handle, coords, color);
}

// Common path of the image atomics. The caller supplies both opcodes of a pair and the handle
// decides which is emitted, so the two must name the same operation.
Value IREmitter::ImageAtomic(Opcode bound, Opcode bindless, const Value& handle,
                             const Value& coords, const Value& value, TextureInstInfo info) {
    return Inst(IsBoundHandle(handle) ? bound : bindless, Flags{info}, handle, coords, value);
}

// Defines one public method per operation by pasting the name into both opcodes: IAdd becomes
// BoundImageAtomicIAdd32 and BindlessImageAtomicIAdd32. A new operation needs both enumerators to
// exist under exactly that pattern.
#define IMAGE_ATOMIC(method, name)                                                               \
    Value IREmitter::method(const Value& handle, const Value& coords, const Value& value,        \
                            TextureInstInfo info) {                                              \
        return ImageAtomic(Opcode::BoundImageAtomic##name##32,                                   \
                           Opcode::BindlessImageAtomic##name##32, handle, coords, value, info);  \
    }

// The signed and unsigned minimum and maximum are generated here as separate methods, and
// ImageAtomicIMin and ImageAtomicIMax below choose between them.
IMAGE_ATOMIC(ImageAtomicIAdd, IAdd)
IMAGE_ATOMIC(ImageAtomicSMin, SMin)
IMAGE_ATOMIC(ImageAtomicUMin, UMin)
IMAGE_ATOMIC(ImageAtomicSMax, SMax)
IMAGE_ATOMIC(ImageAtomicUMax, UMax)
IMAGE_ATOMIC(ImageAtomicInc, Inc)
IMAGE_ATOMIC(ImageAtomicDec, Dec)
IMAGE_ATOMIC(ImageAtomicAnd, And)
IMAGE_ATOMIC(ImageAtomicOr, Or)
IMAGE_ATOMIC(ImageAtomicXor, Xor)
IMAGE_ATOMIC(ImageAtomicExchange, Exchange)

#undef IMAGE_ATOMIC

Value IREmitter::ImageAtomicIMin(const Value& handle, const Value& coords, const Value& value,
                                 bool is_signed, TextureInstInfo info) {
    // Signedness changes the winner for the same bits: between 0xFFFFFFFF and 1, the signed
    // minimum is 0xFFFFFFFF, read as -1, and the unsigned minimum is 1.
    return is_signed ? ImageAtomicSMin(handle, coords, value, info)
                     : ImageAtomicUMin(handle, coords, value, info);
}

Value IREmitter::ImageAtomicIMax(const Value& handle, const Value& coords, const Value& value,
                                 bool is_signed, TextureInstInfo info) {
    // The maximum mirrors this: between 0xFFFFFFFF and 1, signed gives 1 and unsigned gives
    // 0xFFFFFFFF.
    return is_signed ? ImageAtomicSMax(handle, coords, value, info)
                     : ImageAtomicUMax(handle, coords, value, info);
}

U1 IREmitter::VoteAll(const U1& value) {
    return Inst<U1>(Opcode::VoteAll, value);
}

U1 IREmitter::VoteAny(const U1& value) {
    return Inst<U1>(Opcode::VoteAny, value);
}

U1 IREmitter::VoteEqual(const U1& value) {
    return Inst<U1>(Opcode::VoteEqual, value);
}

// Unlike the votes, which reduce the subgroup to one U1, a ballot keeps one bit per invocation. If
// only invocations 0 and 2 pass true, the result is 5. A single U32 has room for 32 invocations.
U32 IREmitter::SubgroupBallot(const U1& value) {
    return Inst<U32>(Opcode::SubgroupBallot, value);
}

// The five mask methods take no operands because the result depends only on which invocation runs
// them. For invocation 3 of 32, equal is 0x8, less is 0x7, less or equal is 0xF, greater is
// 0xFFFFFFF0 and greater or equal is 0xFFFFFFF8.
U32 IREmitter::SubgroupEqMask() {
    return Inst<U32>(Opcode::SubgroupEqMask);
}

U32 IREmitter::SubgroupLtMask() {
    return Inst<U32>(Opcode::SubgroupLtMask);
}

U32 IREmitter::SubgroupLeMask() {
    return Inst<U32>(Opcode::SubgroupLeMask);
}

U32 IREmitter::SubgroupGtMask() {
    return Inst<U32>(Opcode::SubgroupGtMask);
}

U32 IREmitter::SubgroupGeMask() {
    return Inst<U32>(Opcode::SubgroupGeMask);
}

// All four shuffles share this operand order and differ only in opcode. The clamp and segment mask
// are passed on as operands and not applied to the index here.
U32 IREmitter::ShuffleIndex(const U32& value, const U32& index, const U32& clamp,
                            const U32& seg_mask) {
    return Inst<U32>(Opcode::ShuffleIndex, value, index, clamp, seg_mask);
}

U32 IREmitter::ShuffleUp(const U32& value, const U32& index, const U32& clamp,
                         const U32& seg_mask) {
    return Inst<U32>(Opcode::ShuffleUp, value, index, clamp, seg_mask);
}

U32 IREmitter::ShuffleDown(const U32& value, const U32& index, const U32& clamp,
                           const U32& seg_mask) {
    return Inst<U32>(Opcode::ShuffleDown, value, index, clamp, seg_mask);
}

U32 IREmitter::ShuffleButterfly(const U32& value, const U32& index, const U32& clamp,
                                const U32& seg_mask) {
    return Inst<U32>(Opcode::ShuffleButterfly, value, index, clamp, seg_mask);
}

// The only method of this group that carries an FpControl, attached as flags and not as an
// operand.
F32 IREmitter::FSwizzleAdd(const F32& a, const F32& b, const U32& swizzle, FpControl control) {
    return Inst<F32>(Opcode::FSwizzleAdd, Flags{control}, a, b, swizzle);
}

// Fine derivatives use the differences nearest to each pixel of a 2x2 quad, while the coarse ones
// below may give the whole quad one value. Each takes a scalar, so a vector needs one call per
// component.
F32 IREmitter::DPdxFine(const F32& value) {
    return Inst<F32>(Opcode::DPdxFine, value);
}

F32 IREmitter::DPdyFine(const F32& value) {
    return Inst<F32>(Opcode::DPdyFine, value);
}

F32 IREmitter::DPdxCoarse(const F32& value) {
    return Inst<F32>(Opcode::DPdxCoarse, value);
}

F32 IREmitter::DPdyCoarse(const F32& value) {
    return Inst<F32>(Opcode::DPdyCoarse, value);
}

} // namespace Shader::IR
