// Guest shader programs of the emulated GPU keyed by the device address of
// their code: sized and hashed once, forgotten when their code is written,
// invalidated or unmapped.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "common/common_types.h"
#include "video_core/control/channel_state_cache.h"
#include "video_core/host1x/gpu_device_memory_manager.h"
#include "video_core/shader_environment.h"

namespace Tegra::Engines {
class Maxwell3D;
class KeplerCompute;
} // namespace Tegra::Engines

namespace VideoCommon {

struct ShaderInfo {
    u64 code_hash{};
    std::size_t code_size{};
};

class ShaderCache : public ChannelSetupCaches<ChannelInfo> {
    static constexpr u64 SUFFIX_BITS = 14;
    static constexpr u64 PAGE_BYTES = u64{1} << SUFFIX_BITS;
    static constexpr std::size_t NUM_PROGRAMS = 6;

    struct Entry {
        u64 start_addr;
        u64 end_addr;
        // Shared with the store: the GPU thread may hold the info past the
        // program's removal by an invalidation on a guest thread.
        std::shared_ptr<const ShaderInfo> info;
        bool memory_marked = true;

        [[nodiscard]] bool Overlaps(u64 start, u64 end) const noexcept {
            return start < end_addr && start_addr < end;
        }
    };

public:
    // The environments of a graphics pipeline's programs, for translation.
    struct GraphicsEnvironments {
        std::array<GraphicsEnvironment, NUM_PROGRAMS> environments;
        // The built environments from the front in slot order, then nulls.
        std::array<Shader::Environment*, NUM_PROGRAMS> environment_list{};
    };

    explicit ShaderCache(Tegra::MaxwellDeviceMemoryManager& device_memory);
    ~ShaderCache() override;

    ShaderCache(const ShaderCache&) = delete;
    ShaderCache& operator=(const ShaderCache&) = delete;

    // Invalidates the programs whose code overlaps the range and removes them.
    void InvalidateRegion(u64 address, std::size_t size);
    // Invalidates them but keeps them findable until the next removal.
    void OnCacheInvalidation(u64 address, std::size_t size);
    // Removes the programs invalidated so far.
    void SyncGuestHost();

    // The program registered at exactly this address, if any. The returned
    // info stays valid for as long as the caller holds it.
    [[nodiscard]] std::shared_ptr<const ShaderInfo> TryGet(u64 address) const;

    // Sizes, hashes and registers a new program read through `env`.
    std::shared_ptr<const ShaderInfo> MakeShaderInfo(GenericEnvironment& env, u64 address);

    // Refreshes `stage_infos` from the 3D engine's program slots when they
    // changed and writes each slot's code hash (0 for a slot that is off);
    // false when a program's address is unmapped.
    bool RefreshStages(std::array<u64, NUM_PROGRAMS>& unique_hashes);
    // The program of the compute engine's current launch; null when its
    // address is unmapped.
    std::shared_ptr<const ShaderInfo> ComputeShader();
    // Builds the environment of every slot whose hash is not 0.
    void GetGraphicsEnvironments(GraphicsEnvironments& result, const std::array<u64, NUM_PROGRAMS>& unique_hashes);

    // Programs and pages currently registered (for tests and statistics).
    [[nodiscard]] std::size_t NumPrograms() const;

protected:
    void Register(std::shared_ptr<const ShaderInfo> info, u64 address, std::size_t size);

    // The info chosen for each graphics program slot by the last refresh;
    // shared so a removal on another thread cannot free one in use.
    std::array<std::shared_ptr<const ShaderInfo>, NUM_PROGRAMS> stage_infos{};
    bool stages_valid = false;

    // The bound channel's engines, looked up through the channel since a
    // re-initialisation rebuilds them; null without a bound channel.
    [[nodiscard]] Tegra::Engines::Maxwell3D* Maxwell3DEngine() const;
    [[nodiscard]] Tegra::Engines::KeplerCompute* ComputeEngine() const;

private:
    [[nodiscard]] u64 ProgramRegion() const;

    void NewEntry(std::shared_ptr<const ShaderInfo> info, u64 address, std::size_t size);
    void InvalidatePagesInRegion(u64 address, std::size_t size);
    void InvalidatePageEntries(std::vector<Entry*>& entries, u64 start, u64 end);
    void RemoveEntryFromInvalidationCache(const Entry* entry);
    void UnmarkMemory(Entry* entry);
    void RemovePendingShaders();

    Tegra::MaxwellDeviceMemoryManager& device_memory;

    mutable std::mutex lookup_lock;
    std::mutex invalidation_lock;

    absl::flat_hash_map<u64, std::unique_ptr<Entry>> lookup_cache;
    absl::flat_hash_map<u64, std::vector<Entry*>> invalidation_cache;
    std::vector<std::shared_ptr<const ShaderInfo>> shader_store;
    std::vector<Entry*> pending_removal;
};

} // namespace VideoCommon
