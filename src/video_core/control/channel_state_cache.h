// Per-channel state of the GPU caches. Every cache that works on engine
// state keeps one record per GPU channel (built from the channel's state)
// and knows which channel is current; channels that share a GPU address
// space share one registration with a dense storage id. Creation and
// release come from the thread serving the game's channel requests,
// binding from the GPU thread; config_mutex serialises them. The owner
// reads the current-channel members without the lock on the GPU thread.
#pragma once

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "common/assert.h"
#include "common/common_types.h"
#include "video_core/control/channel_state.h"
#include "video_core/memory_manager.h"

namespace Tegra::Engines {
class Maxwell3D;
class KeplerCompute;
}

namespace VideoCommon {

// The record of the rasterizers, the shader cache and the query cache.
struct ChannelInfo {
    explicit ChannelInfo(Tegra::Control::ChannelState& state);
    ChannelInfo(const ChannelInfo&) = delete;
    ChannelInfo& operator=(const ChannelInfo&) = delete;

    // Takes the channel's engines again (binding does, since the engines
    // are rebuilt when the channel is initialised again).
    void TakeEngines();

    // The channel's 3D and compute engines; null while the channel has none
    // (not initialised yet).
    Tegra::Engines::Maxwell3D* maxwell3d;
    Tegra::Engines::KeplerCompute* kepler_compute;
    Tegra::MemoryManager& gpu_memory;
    u64 program_id;
    // The 3D engine's dirty flag set and the two dirty tables its register
    // writes go through; held by the channel, so it outlasts the engines.
    Tegra::Control::Maxwell3DDirtyState& dirty;
    Tegra::Control::ChannelState& channel;
};

template <typename P>
class ChannelSetupCaches {
public:
    static constexpr u64 UNSET_CHANNEL = ~u64{0};

    ChannelSetupCaches() = default;
    virtual ~ChannelSetupCaches();
    ChannelSetupCaches(const ChannelSetupCaches&) = delete;
    ChannelSetupCaches& operator=(const ChannelSetupCaches&) = delete;

    virtual void CreateChannel(Tegra::Control::ChannelState& channel);
    virtual void BindToChannel(s32 id);
    // Called once per newly registered address space, under config_mutex:
    // it must not call back into this class.
    virtual void OnGPUASRegister([[maybe_unused]] u64 address_space_id) {}

    void EraseChannel(s32 id);

    // The memory manager registered under the id; null for an id never
    // registered.
    Tegra::MemoryManager* GetFromID(u64 address_space_id) const;
    std::optional<u64> getStorageID(u64 address_space_id) const;

protected:
    struct AddressSpaceRef {
        u64 ref_count;
        u64 storage_id;
        Tegra::MemoryManager* gpu_memory;
    };

    P* channel_state = nullptr;
    u64 current_channel_id = UNSET_CHANNEL;
    u64 current_address_space = 0;
    Tegra::Engines::Maxwell3D* maxwell3d = nullptr;
    Tegra::Engines::KeplerCompute* kepler_compute = nullptr;
    // The current channel's dirty state (ChannelInfo::dirty).
    Tegra::Control::Maxwell3DDirtyState* dirty = nullptr;
    Tegra::MemoryManager* gpu_memory = nullptr;
    u64 program_id = 0;

    // Records never move when the deque grows; an erased record stays in
    // its slot until the slot is reused.
    std::deque<P> channel_storage;
    std::deque<u64> free_channel_ids;
    absl::flat_hash_map<s32, u64> channel_map;
    std::vector<u64> active_channel_ids;
    absl::flat_hash_map<u64, AddressSpaceRef> address_spaces;
    mutable std::mutex config_mutex;

private:
    void RegisterAddressSpace(Tegra::MemoryManager& memory_manager);
    void RefreshCurrentRecord();
    // The storage index of a live channel; an unknown id is reported.
    std::optional<u64> LiveIndex(s32 id) const;
};

template <typename P>
ChannelSetupCaches<P>::~ChannelSetupCaches() = default;

template <typename P>
void ChannelSetupCaches<P>::CreateChannel(Tegra::Control::ChannelState& channel) {
    std::scoped_lock lock{config_mutex};
    if (channel.memory_manager == nullptr) {
        ASSERT_MSG(false, "channel {} has no GPU address space", channel.bind_id);
        return;
    }
    ASSERT(channel_map.find(channel.bind_id) == channel_map.end() && channel.bind_id >= 0);
    u64 index;
    if (!free_channel_ids.empty()) {
        index = free_channel_ids.front();
        free_channel_ids.pop_front();
        P* const slot = &channel_storage[index];
        std::destroy_at(slot);
        std::construct_at(slot, channel);
    } else {
        channel_storage.emplace_back(channel);
        index = channel_storage.size() - 1;
    }
    channel_map.try_emplace(channel.bind_id, index);
    RefreshCurrentRecord();
    active_channel_ids.push_back(index);
    RegisterAddressSpace(*channel.memory_manager);
}

template <typename P>
void ChannelSetupCaches<P>::RegisterAddressSpace(Tegra::MemoryManager& memory_manager) {
    const u64 as_id = memory_manager.GetID();
    if (const auto it = address_spaces.find(as_id); it != address_spaces.end()) {
        ++it->second.ref_count;
        return;
    }
    const u64 storage_id = address_spaces.size();
    address_spaces.emplace(as_id, AddressSpaceRef{1, storage_id, &memory_manager});
    OnGPUASRegister(as_id);
}

template <typename P>
void ChannelSetupCaches<P>::RefreshCurrentRecord() {
    if (current_channel_id == UNSET_CHANNEL) {
        return;
    }
    // Records never move, so this rarely changes anything; writing only
    // then keeps the GPU thread's unlocked reads of channel_state free of
    // races with channel creation and release on other threads.
    P* const record = &channel_storage[current_channel_id];
    if (channel_state != record) {
        channel_state = record;
    }
}

template <typename P>
std::optional<u64> ChannelSetupCaches<P>::LiveIndex(s32 id) const {
    const auto it = channel_map.find(id);
    ASSERT(it != channel_map.end() && id >= 0);
    if (it == channel_map.end()) {
        return std::nullopt;
    }
    return it->second;
}

template <typename P>
void ChannelSetupCaches<P>::BindToChannel(s32 id) {
    std::scoped_lock lock{config_mutex};
    const std::optional<u64> index = LiveIndex(id);
    if (!index) {
        return;
    }
    current_channel_id = *index;
    channel_state = &channel_storage[current_channel_id];
    channel_state->TakeEngines();
    maxwell3d = channel_state->maxwell3d;
    kepler_compute = channel_state->kepler_compute;
    dirty = &channel_state->dirty;
    gpu_memory = &channel_state->gpu_memory;
    program_id = channel_state->program_id;
    current_address_space = gpu_memory->GetID();
}

template <typename P>
void ChannelSetupCaches<P>::EraseChannel(s32 id) {
    std::scoped_lock lock{config_mutex};
    const std::optional<u64> live = LiveIndex(id);
    if (!live) {
        return;
    }
    const u64 index = *live;
    free_channel_ids.push_back(index);
    channel_map.erase(id);
    if (index == current_channel_id) {
        current_channel_id = UNSET_CHANNEL;
        channel_state = nullptr;
        maxwell3d = nullptr;
        kepler_compute = nullptr;
        dirty = nullptr;
        gpu_memory = nullptr;
        program_id = 0;
    } else {
        RefreshCurrentRecord();
    }
    if (const auto active = std::ranges::find(active_channel_ids, index);
        active != active_channel_ids.end()) {
        active_channel_ids.erase(active);
    }
}

template <typename P>
Tegra::MemoryManager* ChannelSetupCaches<P>::GetFromID(u64 address_space_id) const {
    std::scoped_lock lock{config_mutex};
    const auto it = address_spaces.find(address_space_id);
    return it == address_spaces.end() ? nullptr : it->second.gpu_memory;
}

template <typename P>
std::optional<u64> ChannelSetupCaches<P>::getStorageID(u64 address_space_id) const {
    std::scoped_lock lock{config_mutex};
    const auto it = address_spaces.find(address_space_id);
    if (it == address_spaces.end()) {
        return std::nullopt;
    }
    return it->second.storage_id;
}

extern template class ChannelSetupCaches<ChannelInfo>;

} // namespace VideoCommon
