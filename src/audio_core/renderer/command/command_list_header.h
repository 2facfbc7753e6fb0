// The 48 bytes at the start of every command list; the commands follow it.
#pragma once

#include <cstddef>
#include <span>

#include "common/common_types.h"

namespace AudioCore::Renderer {

struct CommandListHeader {
    u64 buffer_size;
    u32 command_count;
    u8 padding0[4];
    std::span<s32> samples_buffer;
    s16 buffer_count;
    u8 padding1[2];
    u32 sample_count;
    u32 sample_rate;
    u8 padding2[4];
};
static_assert(sizeof(CommandListHeader) == 0x30);
static_assert(offsetof(CommandListHeader, samples_buffer) == 16);
static_assert(offsetof(CommandListHeader, buffer_count) == 32);
static_assert(offsetof(CommandListHeader, sample_count) == 36);
static_assert(offsetof(CommandListHeader, sample_rate) == 40);

} // namespace AudioCore::Renderer
