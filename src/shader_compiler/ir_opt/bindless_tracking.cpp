/*
 * Walks back from a texture handle through the ORs, shifts, masks and constant-buffer reads that
 * built it, and describes where its words are stored. Track searches from a value and hands
 * instructions to TryGetConstBuffer, whose helpers call TrackCached on their operands, so the two
 * recurse until a constant-buffer read ends the chain. The resulting address is plain data that
 * GetTextureHandleCached can turn into the handle itself. Addresses, words and handles are kept in
 * maps of the Environment, so a repeated walk or read is answered from there.
 */
#include <algorithm>
#include <bit>
#include <utility>

#include "shader_compiler/frontend/ir/breadth_first_search.h"
#include "shader_compiler/ir_opt/bindless_tracking.h"

namespace Shader::Optimization {
namespace {
// 1 << 3 is the size of one handle, so a smaller shift is not taken as a stride. The upper bound
// keeps the right shift in TrackCbufRead below the width of a u32.
constexpr u32 MIN_SIZE_SHIFT{3};
constexpr u32 MAX_SIZE_SHIFT{30};
constexpr u32 MAX_DESCRIPTORS{1024};
// Handles of a descriptor array lie in the first 16 bytes per descriptor the
// host can bind.
constexpr u32 BYTES_PER_DESCRIPTOR{16};
constexpr u32 HANDLE_SIZE{8};

std::optional<ConstBufferAddr> TrackOr(IR::Inst& inst, Environment& env,
                                       const HostTranslateInfo& host_info) {
    std::optional<ConstBufferAddr> lhs{TrackCached(inst.Arg(0), env, host_info)};
    std::optional<ConstBufferAddr> rhs{TrackCached(inst.Arg(1), env, host_info)};
    // The result has room for two words and no array, so a side that already has two words or
    // several elements cannot be joined.
    if (!lhs || !rhs || lhs->has_second_word || rhs->has_second_word || lhs->count > 1 ||
        rhs->count > 1) {
        return std::nullopt;
    }
    // An unshifted word goes first: (a << 20) | b becomes b, then a with shift 20. Each shift
    // moves with its word, so the swap does not change the combined handle.
    if (lhs->shift != 0 || rhs->index < lhs->index || rhs->offset < lhs->offset) {
        std::swap(lhs, rhs);
    }
    return ConstBufferAddr{
        .index = lhs->index,
        .offset = lhs->offset,
        .shift = lhs->shift,
        .second_index = rhs->index,
        .second_offset = rhs->offset,
        .second_shift = rhs->shift,
        .dynamic_offset = {},
        .count = 1,
        .has_second_word = true,
    };
}

std::optional<ConstBufferAddr> TrackShift(IR::Inst& inst, Environment& env,
                                          const HostTranslateInfo& host_info) {
    // The address stores the shift as a number, so an amount known only at run time cannot be
    // described.
    if (!inst.Arg(1).IsImmediate()) {
        return std::nullopt;
    }
    std::optional<ConstBufferAddr> lhs{TrackCached(inst.Arg(0), env, host_info)};
    if (lhs) {
        lhs->shift = inst.Arg(1).U32();
    }
    return lhs;
}

// The mask may be on either side; it is moved to b and the tracked word to a before the walk goes
// on.
std::optional<ConstBufferAddr> TrackAnd(IR::Inst& inst, Environment& env,
                                        const HostTranslateInfo& host_info) {
    IR::Value a{inst.Arg(0)};
    IR::Value b{inst.Arg(1)};
    if (a.IsImmediate()) {
        std::swap(a, b);
    }
    if (!b.IsImmediate()) {
        // A mask read from constant buffer 1 is known at translation time.
        if (const std::optional<u32> mask{TryGetConstant(a, env)}) {
            a = b;
            b = IR::Value{*mask};
        } else if (const std::optional<u32> other{TryGetConstant(b, env)}) {
            b = IR::Value{*other};
        } else {
            return std::nullopt;
        }
    }
    std::optional<ConstBufferAddr> lhs{TrackCached(a, env, host_info)};
    if (lhs) {
        // The position of the mask's lowest set bit becomes the shift: 0xfff00000 gives 20 and
        // 0x000fffff gives 0. A zero mask gives 32, which GetTextureHandleCached reduces modulo
        // 32.
        lhs->shift = static_cast<u32>(std::countr_zero(b.U32()));
    }
    return lhs;
}

// The tightest of the host limits and MAX_DESCRIPTORS. The floors of 1 keep the result from being
// 0 when a limit is 0, so an array has at least one element.
u32 DescriptorCap(const HostTranslateInfo& host_info) {
    const u32 resources{std::max(host_info.max_per_stage_resources, 1U)};
    const u32 sampled{std::max(
        std::min(host_info.max_per_stage_sampled_images, host_info.max_set_sampled_images), 1U)};
    return std::min({resources, sampled, MAX_DESCRIPTORS});
}

std::optional<ConstBufferAddr> TrackCbufRead(IR::Inst& inst, const HostTranslateInfo& host_info) {
    const IR::Value index{inst.Arg(0)};
    const IR::Value offset{inst.Arg(1)};
    if (!index.IsImmediate()) {
        return std::nullopt;
    }
    if (offset.IsImmediate()) {
        return SingleWordAddr(index.U32(), offset.U32());
    }
    // A run-time offset is accepted only as an immediate base plus a dynamic part, with the
    // immediate on either side of the addition.
    IR::Inst* const offset_inst{offset.InstRecursive()};
    if (offset_inst->GetOpcode() != IR::Opcode::IAdd32) {
        return std::nullopt;
    }
    u32 base;
    IR::Value dynamic;
    if (offset_inst->Arg(0).IsImmediate()) {
        base = offset_inst->Arg(0).U32();
        dynamic = offset_inst->Arg(1);
    } else if (offset_inst->Arg(1).IsImmediate()) {
        base = offset_inst->Arg(1).U32();
        dynamic = offset_inst->Arg(0);
    } else {
        return std::nullopt;
    }
    const IR::U32 dynamic_offset{dynamic}; // throws for another type
    const u32 size_shift{DynamicDescriptorSizeShift(dynamic_offset)};
    const u32 cap{DescriptorCap(host_info)};
    const u32 end{BYTES_PER_DESCRIPTOR * cap};
    u32 count{1};
    // Counts the strides whose whole handle fits before the end. With cap 16, base 64 and shift 4,
    // end is 256 and (256 - 64 - 8) >> 4 is 11, so there are 12 elements, the last at byte 240.
    // Testing base < end first keeps the subtraction from wrapping; if a test fails, the count
    // stays 1.
    if (size_shift <= MAX_SIZE_SHIFT && base < end && end - base >= HANDLE_SIZE) {
        count = std::min(cap, ((end - base - HANDLE_SIZE) >> size_shift) + 1);
    }
    ConstBufferAddr array{SingleWordAddr(index.U32(), base)};
    array.dynamic_offset = dynamic_offset;
    array.count = count;
    return array;
}

std::optional<ConstBufferAddr> TryGetConstBuffer(IR::Inst* inst, Environment& env,
                                                 const HostTranslateInfo& host_info) {
    switch (inst->GetOpcode()) {
    case IR::Opcode::BitwiseOr32:
        return TrackOr(*inst, env, host_info);
    case IR::Opcode::ShiftLeftLogical32:
        return TrackShift(*inst, env, host_info);
    case IR::Opcode::BitwiseAnd32:
        return TrackAnd(*inst, env, host_info);
    case IR::Opcode::GetCbufU32:
    case IR::Opcode::GetCbufU32x2:
        return TrackCbufRead(*inst, host_info);
    default:
        return std::nullopt;
    }
}
} // namespace

ConstBufferAddr SingleWordAddr(u32 index, u32 offset) {
    return ConstBufferAddr{
        .index = index,
        .offset = offset,
        .shift = 0,
        .second_index = 0,
        .second_offset = 0,
        .second_shift = 0,
        .dynamic_offset = {},
        .count = 1,
        .has_second_word = false,
    };
}

std::optional<ConstBufferAddr> Track(const IR::Value& value, Environment& env,
                                     const HostTranslateInfo& host_info) {
    return IR::BreadthFirstSearch(
        value, [&](IR::Inst* inst) { return TryGetConstBuffer(inst, env, host_info); });
}

std::optional<ConstBufferAddr> TrackCached(const IR::Value& value, Environment& env,
                                           const HostTranslateInfo& host_info) {
    // An immediate has no instruction to serve as a key, so it bypasses the cache.
    const IR::Inst* const key{value.TryInstRecursive()};
    if (key == nullptr) {
        return Track(value, env, host_info);
    }
    if (const auto it{env.track_cache.find(key)}; it != env.track_cache.end()) {
        return it->second;
    }
    std::optional<ConstBufferAddr> found{Track(value, env, host_info)};
    if (found) {
        // Track may have added entries for operands meanwhile, so the insertion does not reuse the
        // earlier lookup.
        env.track_cache.emplace(key, *found);
    }
    return found;
}

std::optional<u32> TryGetConstant(const IR::Value& value, Environment& env) {
    const IR::Inst* const inst{value.TryInstRecursive()};
    if (inst == nullptr || inst->GetOpcode() != IR::Opcode::GetCbufU32) {
        return std::nullopt;
    }
    const IR::Value index{inst->Arg(0)};
    const IR::Value offset{inst->Arg(1)};
    if (!index.IsImmediate() || index.U32() != 1 || !offset.IsImmediate()) {
        return std::nullopt;
    }
    return ReadCbufCached(env, 1, offset.U32());
}

u32 ReadCbufCached(Environment& env, u32 index, u32 offset) {
    const CbufWordKey key{index, offset};
    if (const auto it{env.cbuf_word_cache.find(key)}; it != env.cbuf_word_cache.end()) {
        return it->second;
    }
    const u32 word{env.ReadCbufValue(index, offset)};
    env.cbuf_word_cache.emplace(key, word);
    return word;
}

u32 GetTextureHandleCached(Environment& env, const ConstBufferAddr& cbuf) {
    // The dynamic offset is left out of the key because the value read below does not depend on
    // it.
    const HandleKey key{
        .index = cbuf.index,
        .offset = cbuf.offset,
        .shift = cbuf.shift,
        .second_index = cbuf.second_index,
        .second_offset = cbuf.second_offset,
        .second_shift = cbuf.second_shift,
        .count = cbuf.count,
        .has_second_word = cbuf.has_second_word,
    };
    if (const auto it{env.handle_cache.find(key)}; it != env.handle_cache.end()) {
        return it->second;
    }
    const u32 lhs{ReadCbufCached(env, cbuf.index, cbuf.offset)};
    // Without a second word the first is read again; with both shifts 0, ORing it with itself
    // leaves it unchanged.
    const u32 rhs{cbuf.has_second_word ? ReadCbufCached(env, cbuf.second_index, cbuf.second_offset)
                                       : ReadCbufCached(env, cbuf.index, cbuf.offset)};
    // Words 0x12 and 0x3 with shifts 0 and 20 give 0x300012. The modulo avoids a shift by 32 or
    // more, which C++ leaves undefined.
    const u32 handle{(lhs << (cbuf.shift % 32)) | (rhs << (cbuf.second_shift % 32))};
    env.handle_cache.emplace(key, handle);
    return handle;
}

u32 DynamicDescriptorSizeShift(const IR::Value& dynamic_offset) {
    const IR::Inst* const inst{dynamic_offset.TryInstRecursive()};
    if (inst == nullptr || inst->GetOpcode() != IR::Opcode::ShiftLeftLogical32 ||
        !inst->Arg(1).IsImmediate()) {
        return MIN_SIZE_SHIFT;
    }
    const u32 shift{inst->Arg(1).U32()};
    return shift >= MIN_SIZE_SHIFT && shift <= MAX_SIZE_SHIFT ? shift : MIN_SIZE_SHIFT;
}

} // namespace Shader::Optimization
