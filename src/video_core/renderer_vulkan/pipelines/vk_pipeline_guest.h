// The guest state a draw's or dispatch's configuration reads: the 3D
// engine's registers and constant-buffer bindings, the compute launch
// description, and words of GPU memory.
#pragma once

#include <cstddef>

#include "common/common_types.h"
#include "video_core/engines/kepler_compute.h"
#include "video_core/engines/maxwell_3d.h"
#include "video_core/memory_manager.h"
#include "video_core/renderer_vulkan/pipelines/vk_pipeline_configure.h"

namespace Vulkan {

class GraphicsGuest {
public:
    explicit GraphicsGuest(const Tegra::Engines::Maxwell3D& maxwell3d_,
                           const Tegra::MemoryManager& gpu_memory_)
        : maxwell3d{maxwell3d_}, gpu_memory{gpu_memory_} {}

    u32 Register(u32 word) const { return maxwell3d.regs.Get(word); }

    // A binding past the stage's table (an index from the guest's shader)
    // reads as a disabled buffer at address 0.
    GuestConstBuffer ConstBuffer(std::size_t stage, u32 index) const {
        if (stage >= maxwell3d.stage_bindings.size() ||
            index >= maxwell3d.stage_bindings[stage].size()) {
            return {};
        }
        const auto& binding = maxwell3d.stage_bindings[stage][index];
        return {binding.address, binding.size, binding.enabled};
    }

    u32 Read(u64 gpu_addr) const { return gpu_memory.Read<u32>(gpu_addr); }

private:
    const Tegra::Engines::Maxwell3D& maxwell3d;
    const Tegra::MemoryManager& gpu_memory;
};

class ComputeGuest {
public:
    explicit ComputeGuest(const Tegra::Engines::KeplerCompute& kepler_compute_,
                          const Tegra::MemoryManager& gpu_memory_)
        : kepler_compute{kepler_compute_}, gpu_memory{gpu_memory_} {}

    const Tegra::Engines::KeplerCompute::LaunchParams& Launch() const {
        return kepler_compute.GetLaunchDescription();
    }

    u32 Read(u64 gpu_addr) const { return gpu_memory.Read<u32>(gpu_addr); }

private:
    const Tegra::Engines::KeplerCompute& kepler_compute;
    const Tegra::MemoryManager& gpu_memory;
};

} // namespace Vulkan
