// The driver's pipeline cache object every pipeline is built through, and
// its file "<program id>.nvn.vkpc": loaded on a thread of its own once the
// device exists, checked against the device before the driver sees it, and
// written back at a quiet moment of play and at exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

namespace rt::nvn {

// Whether `data` is a pipeline cache of this device: at least 32 bytes, a
// header of at least 32 bytes, version one, the device's vendor and device
// ids and its pipeline cache UUID.
bool CacheDataFits(const std::vector<uint8_t>& data, const VkPhysicalDeviceProperties& device);

// The quiet-moment policy at time `now_ns` (monotonic): at least 16 new
// pipelines, more than 300 s since the last write, more than 60 s since the
// newest pipeline.
bool QuietMomentWriteDue(uint64_t made, uint64_t saved_made, int64_t now_ns, int64_t last_save_ns,
                         int64_t newest_ns);

// Once per present: starts a write off this thread when the policy holds.
void SavePipelineCacheIfChanged();

// The monotonic clock (ns) the quiet-moment policy reads; null puts the
// steady clock back. Tests move time with it.
void SetPipelineCacheClock(int64_t (*now_ns)());

// The seed marker: `text` goes to `file` after the next write of the cache
// file that succeeds; a pending marker makes the exit write happen.
void SetSeedMarker(const std::filesystem::path& file, const std::string& text);
bool SeedMarkerPending();
// The cache file (empty when switched off), once the load has finished.
std::filesystem::path PipelineCacheFilePath();
// Whether the cache file, as loaded, held a cache of this device that the
// driver took.
bool PipelineCacheFileFits();
// Puts an empty cache object in place of the loaded one (a seeding that
// starts afresh); returns the cache file's path.
std::filesystem::path StartFromEmptyPipelineCache();

} // namespace rt::nvn
