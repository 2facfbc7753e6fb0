// A command list as the guest submits it to a GPU channel: GPFIFO entries,
// or command words given directly by the host. Up to 512 of each are held
// inline, so queuing a list allocates nothing on the common path.
#pragma once

#include <boost/container/small_vector.hpp>

#include "common/common_types.h"

namespace Tegra {

// One GPFIFO entry: the command buffer's GPU address in bits 0-39, its
// length in 32-bit words in bits 42-62, the sync bit in bit 63.
struct CommandListHeader {
    u64 raw;

    u64 Address() const { return raw & 0xFFFFFFFFFFULL; }
    u32 Size() const { return static_cast<u32>((raw >> 42) & 0x1FFFFF); }
    bool IsSync() const { return (raw >> 63) != 0; }
};
static_assert(sizeof(CommandListHeader) == sizeof(u64));

struct CommandList final {
    CommandList() = default;
    explicit CommandList(std::size_t size) : command_lists(size) {}
    explicit CommandList(boost::container::small_vector<u32, 512>&& prefetch_command_list_)
        : prefetch_command_list{std::move(prefetch_command_list_)} {}

    boost::container::small_vector<CommandListHeader, 512> command_lists;
    boost::container::small_vector<u32, 512> prefetch_command_list;
};

} // namespace Tegra
