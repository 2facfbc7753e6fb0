// A GPU address space over the device memory manager and fake device
// memory: device range [kDeviceBase, kDeviceBase + kDeviceSize) is mapped
// to guest pages whose backing pages come in short host runs with gaps
// between them, so block copies cross run boundaries.
#pragma once

#include <memory>
#include <random>
#include <vector>

#include "core/core.h"
#include "fake_guest.h"
#include "recording_rasterizer.h"
#include "video_core/host1x/gpu_device_memory_manager.h"
#include "video_core/memory_manager.h"

namespace GpuMemoryFixture {

constexpr u64 kDeviceBase = 0x100000;
constexpr u64 kDevicePages = 2048;
constexpr u64 kDeviceSize = kDevicePages * FakeGuest::kPage;
constexpr u64 kGuestBase = 0x4000000;

struct World {
    explicit World(u64 address_space_bits = 37, u64 big_page_bits = 16, u64 page_bits = 12, u32 seed = 1) {
        FakeGuest::Reset();
        dmm = std::make_unique<Tegra::MaxwellDeviceMemoryManager>(FakeGuest::Device());
        dmm->BindInterface(&rasterizer);
        const Core::Asid asid = dmm->RegisterProcess(&guest);
        std::mt19937 random(seed);
        u64 physical = 1;
        for (u64 page = 0; page < kDevicePages;) {
            const u64 run = 1 + random() % 6;
            for (u64 i = 0; i < run && page < kDevicePages; ++i, ++page) {
                FakeGuest::Place(kGuestBase + page * FakeGuest::kPage, physical + i);
                physical_of.push_back(physical + i);
            }
            physical += run + 1 + random() % 3;
        }
        dmm->Map(kDeviceBase, kGuestBase, kDeviceSize, asid, true);
        gmmu = std::make_unique<Tegra::MemoryManager>(system, *dmm, address_space_bits, u64{1} << 34,
                                                      big_page_bits, page_bits);
        gmmu->BindRasterizer(&rasterizer);
    }

    // The bytes of device memory at a device address of the mapped range.
    u8* DeviceByte(u64 device_address) {
        const u64 offset = device_address - kDeviceBase;
        return FakeGuest::Backing() + physical_of[offset / FakeGuest::kPage] * FakeGuest::kPage +
               offset % FakeGuest::kPage;
    }

    Core::System system;
    Core::Memory::Memory guest;
    RecordingRasterizer rasterizer;
    std::vector<u64> physical_of;
    std::unique_ptr<Tegra::MaxwellDeviceMemoryManager> dmm;
    std::unique_ptr<Tegra::MemoryManager> gmmu;
};

} // namespace GpuMemoryFixture
