// Per-channel state of a cache that works on engine state: one record per
// channel, the current channel with its memory manager, and the registry of
// the GPU address spaces the channels use. Channel creation and release come
// from the thread serving the guest's channel requests, binding from the GPU
// thread; config_mutex serialises them. The current-channel members are read
// by the owner without the lock, on the GPU thread that binds.
#pragma once

#include <algorithm>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/assert.h"
#include "common/common_types.h"
#include "video_core/control/channel_state.h"
#include "video_core/memory_manager.h"

namespace VideoCommon {

// The record of the rasterizers: the channel's address space and program.
class ChannelInfo {
public:
    explicit ChannelInfo(Tegra::Control::ChannelState& state)
        : gpu_memory{*state.memory_manager}, program_id{state.program_id} {}

    Tegra::MemoryManager& gpu_memory;
    u64 program_id;
};

template <class P>
class ChannelSetupCaches {
public:
    static constexpr std::size_t UNSET_CHANNEL = std::numeric_limits<std::size_t>::max();

    ChannelSetupCaches() = default;
    virtual ~ChannelSetupCaches() = default;
    ChannelSetupCaches(const ChannelSetupCaches&) = delete;
    ChannelSetupCaches& operator=(const ChannelSetupCaches&) = delete;

    virtual void CreateChannel(Tegra::Control::ChannelState& channel) {
        std::unique_lock lock{config_mutex};
        ASSERT(channel_map.find(channel.bind_id) == channel_map.end() && channel.bind_id >= 0);
        std::size_t index;
        if (!free_channel_ids.empty()) {
            index = free_channel_ids.front();
            free_channel_ids.pop_front();
            std::destroy_at(&channel_storage[index]);
            std::construct_at(&channel_storage[index], channel);
        } else {
            channel_storage.emplace_back(channel);
            index = channel_storage.size() - 1;
        }
        channel_map.emplace(channel.bind_id, index);
        if (current_channel_id != UNSET_CHANNEL) {
            channel_state = &channel_storage[current_channel_id];
        }
        active_channel_ids.push_back(index);
        const std::size_t as_id = channel.memory_manager->GetID();
        if (const auto it = address_spaces.find(as_id); it != address_spaces.end()) {
            it->second.ref_count++;
            return;
        }
        address_spaces.emplace(as_id, AddressSpaceRef{1, address_spaces.size(), channel.memory_manager});
        OnGPUASRegister(as_id);
    }

    // Makes the channel current; an unknown id is reported and changes
    // nothing.
    virtual void BindToChannel(s32 id) {
        std::unique_lock lock{config_mutex};
        const auto it = channel_map.find(id);
        ASSERT(it != channel_map.end() && id >= 0);
        if (it == channel_map.end()) {
            return;
        }
        current_channel_id = it->second;
        channel_state = &channel_storage[current_channel_id];
        gpu_memory = &channel_state->gpu_memory;
        program_id = channel_state->program_id;
        current_address_space = gpu_memory->GetID();
    }

    // Called once per newly registered address space, under config_mutex.
    virtual void OnGPUASRegister([[maybe_unused]] std::size_t map_id) {}

    // Forgets the channel; an unknown id is reported and changes nothing.
    void EraseChannel(s32 id) {
        std::unique_lock lock{config_mutex};
        const auto it = channel_map.find(id);
        ASSERT(it != channel_map.end() && id >= 0);
        if (it == channel_map.end()) {
            return;
        }
        const std::size_t index = it->second;
        free_channel_ids.push_back(index);
        channel_map.erase(it);
        if (index == current_channel_id) {
            current_channel_id = UNSET_CHANNEL;
            channel_state = nullptr;
            gpu_memory = nullptr;
            program_id = 0;
        } else if (current_channel_id != UNSET_CHANNEL) {
            channel_state = &channel_storage[current_channel_id];
        }
        if (const auto active = std::find(active_channel_ids.begin(), active_channel_ids.end(), index);
            active != active_channel_ids.end()) {
            active_channel_ids.erase(active);
        }
    }

    // The memory manager of a registered address space; null for others.
    Tegra::MemoryManager* GetFromID(std::size_t id) const {
        std::unique_lock lock{config_mutex};
        const auto it = address_spaces.find(id);
        return it == address_spaces.end() ? nullptr : it->second.gpu_memory;
    }

    std::optional<std::size_t> getStorageID(std::size_t id) const {
        std::unique_lock lock{config_mutex};
        const auto it = address_spaces.find(id);
        if (it == address_spaces.end()) {
            return std::nullopt;
        }
        return it->second.storage_id;
    }

protected:
    struct AddressSpaceRef {
        std::size_t ref_count;
        std::size_t storage_id;
        Tegra::MemoryManager* gpu_memory;
    };

    P* channel_state = nullptr;
    std::size_t current_channel_id = UNSET_CHANNEL;
    std::size_t current_address_space = 0;
    Tegra::MemoryManager* gpu_memory = nullptr;
    u64 program_id = 0;

    // Records never move as the storage grows; the position is the index.
    std::deque<P> channel_storage;
    std::deque<std::size_t> free_channel_ids;
    std::unordered_map<s32, std::size_t> channel_map;
    std::vector<std::size_t> active_channel_ids;
    std::unordered_map<std::size_t, AddressSpaceRef> address_spaces;
    mutable std::mutex config_mutex;
};

} // namespace VideoCommon
