// A null-renderer GPU with its thread running lists pushed from the calling
// thread: each list uploads a block-linear pattern, releases a semaphore and
// increments a syncpoint, in its own memory. When the syncpoint reaches a
// list's number, that list's upload and release must be in memory, so all
// three land in submission order. Shared by the sanitizer test build and
// the ThreadSanitizer program. Returns the first difference found, or
// nothing.
#pragma once

#include <optional>
#include <string>

#include "command_fixture.h"

namespace CommandFixture {

inline std::optional<std::string> CheckSubmissionOrder(bool async) {
    constexpr u32 kLists = 200;
    constexpr u32 kSyncpoint = 7;
    constexpr u64 kSegments = kGpuBase;
    constexpr u64 kUploads = kGpuBase + 0x20000;
    constexpr u64 kSemaphores = kGpuBase + 0x40000;
    World world(Renderer::Null, async);
    world.gpu->Start();
    auto& syncpoints = world.host1x.GetSyncpointManager();
    const u32 base = syncpoints.GetGuestSyncpointValue(kSyncpoint);
    for (u32 list = 0; list < kLists; ++list) {
        const u64 upload = kUploads + list * 512;
        const u64 semaphore = kSemaphores + list * 16;
        const Words words = Words{}
                                .Inc(0, 0x0, {0xA140})
                                // 16 bytes into a 64 x 1 block-linear surface.
                                .Inc(0, 0x60, {16, 1, static_cast<u32>(upload >> 32), static_cast<u32>(upload), 0, 0,
                                               64, 1, 1, 0, 0, 0})
                                .Imm(0, 0x6C, 0)
                                .NonInc(0, 0x6D, {list, list + 1, list + 2, list + 3})
                                .Inc(0, 0x04, {static_cast<u32>(semaphore >> 32), static_cast<u32>(semaphore)})
                                .Inc(0, 0x1B, {list + 1})
                                .Inc(0, 0x1D, {kSyncpoint << 8 | 1});
        Tegra::CommandList command_list;
        command_list.command_lists.push_back(world.Segment(kSegments + list * 256, words));
        world.gpu->PushGPUEntries(world.channel->bind_id, std::move(command_list));
    }
    for (u32 list = 0; list < kLists; ++list) {
        syncpoints.WaitGuest(kSyncpoint, base + list + 1);
        // Bytes 0-15 of a block-linear surface are its first 16 bytes.
        u32 uploaded[4];
        world.gmmu->ReadBlockUnsafe(kUploads + list * 512, uploaded, sizeof(uploaded));
        const u32 released = world.gmmu->Read<u32>(kSemaphores + list * 16);
        if (uploaded[0] != list || uploaded[3] != list + 3 || released != list + 1) {
            return "list " + std::to_string(list) + ": upload " + std::to_string(uploaded[0]) + ", release " +
                   std::to_string(released);
        }
    }
    return std::nullopt;
}

} // namespace CommandFixture
