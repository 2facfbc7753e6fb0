// The pipeline cache's two files: the boot replay of the title's pipeline
// cache file, and the driver's pipeline cache data kept beside it.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include <boost/container/static_vector.hpp>
#include <fmt/format.h>

#include "common/fs/fs.h"
#include "common/fs/fs_paths.h"
#include "common/fs/path_util.h"
#include "common/logging/log.h"
#include "video_core/renderer_vulkan/pipelines/pipeline_statistics.h"
#include "video_core/renderer_vulkan/pipelines/vk_pipeline_cache.h"
#include "video_core/shader_environment.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {

// Lives on the stack of LoadDiskResources and is shared with the queued jobs by reference. Only
// the reading thread writes total, without the lock; jobs look at it only after has_loaded was set
// under the mutex, when it no longer changes. built is changed by the jobs under the mutex.
struct PipelineCache::BootState {
    std::mutex mutex;
    u64 total = 0;
    u64 built = 0;
    bool has_loaded = false;
    // Set when the stop token fires: jobs still queued then do nothing.
    std::atomic<bool> cancelled{false};
    std::unique_ptr<PipelineStatistics> statistics;
    // Points at the caller's function object, which may be empty; Finish tests for that before
    // calling it.
    const ZirerOvod::DiskResourceLoadCallback* callback = nullptr;

    // One job finished: counted, reported once the whole file is read.
    void Finish() {
        // The caller must hold the mutex. The callback therefore runs under the lock, which keeps
        // its reports in order with built rising by one each time, and it must not try to take the
        // same lock.
        ++built;
        // While the file is still being read total keeps growing, so jobs that finish early are
        // only counted and show up in the next report.
        if (has_loaded && *callback) {
            (*callback)(ZirerOvod::LoadCallbackStage::Build, built, total);
        }
    }
};

namespace PipelineDiskDetail {

// The magic followed by the four bytes of the version; the driver's data starts at this offset.
constexpr std::size_t FILE_HEADER_SIZE = VULKAN_CACHE_MAGIC_NUMBER.size() + sizeof(u32);

bool TimingSwitchOn() {
    const char* const value = std::getenv("ZUNT_VK_PIPELINE_TIMING");
    // Only the first character counts: unset, empty or anything beginning with 0 is off, and any
    // other text, even "false", is on.
    return value != nullptr && value[0] != '\0' && value[0] != '0';
}

// Empty data is a normal case and gives an empty cache, which the loader uses as its fallback
// whenever the file cannot be used.
vk::PipelineCache MakeDriverCache(const Device& device, std::span<const char> data) {
    return device.GetLogical().CreatePipelineCache({
        .sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .initialDataSize = data.size(),
        .pInitialData = data.empty() ? nullptr : data.data(),
    });
}

// The driver's own header at the start of its data (version one): the data
// is given to the driver only when it was made by this device and driver.
bool MatchesDevice(const Device& device, std::span<const char> data) {
    // Must precede the copy below, which reads a full header from the buffer.
    if (data.size() < sizeof(VkPipelineCacheHeaderVersionOne)) {
        return false;
    }
    // Copied out because a char buffer gives no promise of suitable alignment for the struct.
    VkPipelineCacheHeaderVersionOne header;
    std::memcpy(&header, data.data(), sizeof(header));
    const VkPhysicalDeviceProperties& properties = device.Properties().properties;
    // The UUID is compared as well as the two ids because a driver changes it when its cache data
    // becomes incompatible, while vendor and device stay the same.
    return header.headerVersion == VK_PIPELINE_CACHE_HEADER_VERSION_ONE &&
           header.headerSize >= sizeof(header) && header.headerSize <= data.size() &&
           header.vendorID == properties.vendorID && header.deviceID == properties.deviceID &&
           std::memcmp(header.pipelineCacheUUID, properties.pipelineCacheUUID, VK_UUID_SIZE) == 0;
}

void DeleteAfterError(const std::filesystem::path& filename) {
    if (!Common::FS::RemoveFile(filename)) {
        LOG_ERROR(Common_Filesystem, "Failed to delete Vulkan driver pipeline cache file {}",
                  Common::FS::PathToUTF8String(filename));
    }
}

std::vector<char> DriverCacheData(const Device& device, const vk::PipelineCache& cache) {
    // Without a cache object the result is empty, and the file then holds only its own header.
    // Loading such a file gives an empty cache again.
    if (!cache) {
        return {};
    }
    const vk::DeviceDispatch& dispatch = device.GetDispatchLoader();
    // The usual two calls: the first, with a null buffer, asks for the size, and the second fills
    // the buffer and sets size to the bytes written. Failures are thrown as stream failures so
    // that the one handler in SerializeVulkanPipelineCache covers them too.
    std::size_t size = 0;
    if (dispatch.vkGetPipelineCacheData(*device.GetLogical(), *cache, &size, nullptr) !=
        VK_SUCCESS) {
        throw std::ios_base::failure("vkGetPipelineCacheData failed to report its size");
    }
    std::vector<char> data(size);
    const VkResult result =
        dispatch.vkGetPipelineCacheData(*device.GetLogical(), *cache, &size, data.data());
    // VK_INCOMPLETE means the cache grew between the two calls and did not fit; what was written
    // is still usable, so it is kept.
    if (result != VK_SUCCESS && result != VK_INCOMPLETE) {
        throw std::ios_base::failure("vkGetPipelineCacheData failed to return its data");
    }
    // The second call may write less than the first announced, and the unused tail must not end up
    // in the file.
    data.resize(size);
    return data;
}

} // namespace PipelineDiskDetail

// Order matters here: the driver's cache is loaded before the replay so that the replayed
// pipelines are created with it, and saved after all jobs are done so that it includes what they
// added.
void PipelineCache::LoadDiskResources(u64 title_id, std::stop_token stop_loading,
                                      const ZirerOvod::DiskResourceLoadCallback& callback) {
    // Returning here or after a directory error leaves pipeline_cache_filename as it was; while it
    // is empty, new pipelines are not recorded.
    if (title_id == 0) {
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::filesystem::path& shader_dir =
        Common::FS::GetZuntPath(Common::FS::ZuntPath::ShaderDir);
    const std::filesystem::path folder = shader_dir / fmt::format("{:016x}", title_id);
    if (!Common::FS::CreateDir(shader_dir) || !Common::FS::CreateDir(folder)) {
        LOG_ERROR(Common_Filesystem, "Failed to create pipeline cache directories");
        return;
    }
    pipeline_cache_filename = folder / "vulkan.bin";
    if (use_vulkan_driver_pipeline_cache) {
        vulkan_pipeline_cache_filename = folder / "vulkan_pipelines.bin";
        vulkan_pipeline_cache =
            LoadVulkanPipelineCache(vulkan_pipeline_cache_filename, PIPELINE_CACHE_VERSION);
    }
    BootState state;
    state.callback = &callback;
    // Without the extension statistics stays null, and the jobs pass that null on to the
    // pipelines.
    if (device.Extensions().pipeline_executable_properties) {
        state.statistics = std::make_unique<PipelineStatistics>(device);
    }
    {
        // Jobs queued after the stop skip their work; the drain below then
        // finishes quickly and no job outlives the state or the callback.
        std::stop_callback cancel(stop_loading, [&state] { state.cancelled = true; });
        // Reads the records on this thread while the jobs queued by the two handlers already build
        // on the workers.
        VideoCommon::LoadPipelines(
            stop_loading, pipeline_cache_filename, PIPELINE_CACHE_VERSION,
            [this, &state](std::ifstream& file, VideoCommon::FileEnvironment env) {
                LoadComputeRecord(file, std::move(env), state);
            },
            [this, &state](std::ifstream& file, std::vector<VideoCommon::FileEnvironment> envs) {
                LoadGraphicsRecord(file, std::move(envs), state);
            });
        LOG_INFO(Render_Vulkan, "Total Pipeline Count: {}", state.total);
        {
            // The first report, with zero built, and the switch to has_loaded happen under one
            // lock. No job can report in between, so the callback sees the total before any
            // progress.
            std::scoped_lock lock{state.mutex};
            if (callback) {
                callback(ZirerOvod::LoadCallbackStage::Build, 0, state.total);
            }
            state.has_loaded = true;
        }
        // Waits even after a stop, because queued jobs hold references to state. The stop callback
        // is still registered during the wait, so a stop that arrives now also shortens it.
        builder_workers.WaitForRequests();
    }
    if (PipelineDiskDetail::TimingSwitchOn()) {
        LOG_INFO(Render_Vulkan, "Boot pipeline prebuild completed {}/{} entries in {:.2f} ms",
                 state.built, state.total,
                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
    }
    if (use_vulkan_driver_pipeline_cache) {
        SerializeVulkanPipelineCache(vulkan_pipeline_cache_filename, vulkan_pipeline_cache,
                                     PIPELINE_CACHE_VERSION);
    }
    if (state.statistics) {
        state.statistics->Report();
    }
}

void PipelineCache::LoadComputeRecord(std::ifstream& file, VideoCommon::FileEnvironment env,
                                      BootState& state) {
    ComputePipelineCacheKey key;
    file.read(reinterpret_cast<char*>(&key), sizeof(key));
    // The job owns its copies of the key and the environment, since the stream moves on to the
    // next record at once. It is mutable because translation needs a non-const environment.
    builder_workers.QueueWork([this, key, env = std::move(env), &state]() mutable {
        // A skipped job still counts as built, but goes past Finish so that no progress is
        // reported after a stop.
        if (state.cancelled) {
            std::scoped_lock lock{state.mutex};
            ++state.built;
            return;
        }
        // Each job has its own pools, as jobs run at the same time and main_pools belongs to the
        // live path.
        ShaderPools pools;
        auto pipeline = CreateComputePipeline(pools, key, env, state.statistics.get(), false);
        // Taken only after the slow build, so jobs compile in parallel and wait for each other
        // just for the insertion and the count. The same lock protects the cache map from
        // concurrent inserts.
        std::scoped_lock lock{state.mutex};
        if (pipeline) {
            // If the key is already present the existing pipeline stays, and the new one is
            // destroyed with the job.
            compute_cache.try_emplace(key, std::move(pipeline));
        }
        state.Finish();
    });
    ++state.total;
}

void PipelineCache::LoadGraphicsRecord(std::ifstream& file,
                                       std::vector<VideoCommon::FileEnvironment> envs,
                                       BootState& state) {
    GraphicsPipelineCacheKey key;
    file.read(reinterpret_cast<char*>(&key), sizeof(key));
    // A pipeline built for other dynamic state would not match any key made on this device. The
    // check comes before queueing and counting, so skipped records do not appear in total.
    if (!SameDynamicFeatures(key)) {
        return;
    }
    builder_workers.QueueWork([this, key, envs = std::move(envs), &state]() mutable {
        if (state.cancelled) {
            std::scoped_lock lock{state.mutex};
            ++state.built;
            return;
        }
        // Holds pointers into the job's own envs vector, which is not resized while they are in
        // use.
        boost::container::static_vector<Shader::Environment*, 6> env_list;
        for (VideoCommon::FileEnvironment& env : envs) {
            // A record with more than six environments is cut off here, as pushing past the fixed
            // capacity is an error. With too few, CreateGraphicsPipeline throws internally and
            // returns null.
            if (env_list.size() == env_list.capacity()) {
                break;
            }
            env_list.push_back(&env);
        }
        ShaderPools pools;
        auto pipeline = CreateGraphicsPipeline(pools, key, std::span(env_list.data(), env_list.size()),
                                               state.statistics.get(), false);
        std::scoped_lock lock{state.mutex};
        if (pipeline) {
            graphics_cache.try_emplace(key, std::move(pipeline));
        }
        state.Finish();
    });
    ++state.total;
}

// Tells whether a stored key could have been made with the features in use now. The file may come
// from a run on another device, with another driver or with other settings.
bool PipelineCache::SameDynamicFeatures(const GraphicsPipelineCacheKey& key) const {
    const FixedPipelineState& state = key.state;
    const DynamicFeatures& features = dynamic_features;
    // These flags must be equal in both directions: state that is dynamic now must not be fixed in
    // the record, and state fixed now must not be dynamic in it.
    if (state.extended_dynamic_state != features.has_extended_dynamic_state ||
        state.extended_dynamic_state_2 != features.has_extended_dynamic_state_2 ||
        state.extended_dynamic_state_2_extra != features.has_extended_dynamic_state_2_extra ||
        state.extended_dynamic_state_3_blend != features.has_extended_dynamic_state_3_blend ||
        state.extended_dynamic_state_3_enables != features.has_extended_dynamic_state_3_enables ||
        state.color_write_enable != features.has_color_write_enable ||
        state.dynamic_vertex_input != features.has_dynamic_vertex_input) {
        return false;
    }
    // One direction only: a key that does not use the last vertex as the provoking one is fine on
    // any device, while one that does needs the feature.
    if (state.provoking_vertex_last != 0 && !features.has_provoking_vertex_last) {
        return false;
    }
    // Needing both at once takes a further capability, so a key with only one of the two passes
    // this test.
    return !(state.provoking_vertex_last != 0 && state.xfb_enabled != 0 &&
             !features.has_xfb_preserves_provoking_vertex);
}

// Returns a cache object in every case; a missing, outdated, damaged or foreign file only means
// that it starts empty. An invalid file is deleted, while one from another device is left for the
// later save to replace.
vk::PipelineCache PipelineCache::LoadVulkanPipelineCache(const std::filesystem::path& filename,
                                                         u32 expected_cache_version) {
    using namespace PipelineDiskDetail;
    // Opened at the end so that tellg gives the file size; the position is then moved back to the
    // start for reading.
    std::ifstream file(filename, std::ios::binary | std::ios::ate);
    if (!file.is_open()) {
        return MakeDriverCache(device, {});
    }
    // Set only after the open check, so a missing file stays an ordinary case. From here a short
    // read throws, which is how a truncated header is caught before the size is used.
    file.exceptions(std::ifstream::failbit | std::ifstream::badbit);
    std::vector<char> data;
    try {
        const std::streamoff size = file.tellg();
        file.seekg(0, std::ios::beg);
        std::array<char, VULKAN_CACHE_MAGIC_NUMBER.size()> magic;
        u32 version = 0;
        file.read(magic.data(), magic.size());
        file.read(reinterpret_cast<char*>(&version), sizeof(version));
        const bool good_magic = magic == VULKAN_CACHE_MAGIC_NUMBER;
        if (good_magic && version == expected_cache_version) {
            // The size covers the whole file, so the magic and the version are taken off: a 1000
            // byte file with a 12 byte header would leave 988 bytes of driver data.
            data.resize(static_cast<std::size_t>(size) - FILE_HEADER_SIZE);
            file.read(data.data(), static_cast<std::streamsize>(data.size()));
        } else {
            // Closed first because some platforms refuse to delete an open file.
            file.close();
            if (!Common::FS::RemoveFile(filename)) {
                LOG_ERROR(Common_Filesystem,
                          "Invalid Vulkan pipeline cache file and failed to delete it in \"{}\"",
                          Common::FS::PathToUTF8String(filename));
                return MakeDriverCache(device, {});
            }
            if (!good_magic) {
                LOG_ERROR(Common_Filesystem, "Invalid Vulkan driver pipeline cache file");
            }
            if (version != expected_cache_version) {
                LOG_INFO(Common_Filesystem, "Deleting old Vulkan driver pipeline cache");
            }
            return MakeDriverCache(device, {});
        }
    } catch (const std::ios_base::failure& error) {
        LOG_ERROR(Common_Filesystem, "{}", error.what());
        // Exceptions are switched off before closing, as a failing close would otherwise throw out
        // of this handler.
        file.exceptions(std::ios::goodbit);
        file.close();
        DeleteAfterError(filename);
        return MakeDriverCache(device, {});
    }
    if (!data.empty() && !MatchesDevice(device, data)) {
        LOG_INFO(Render_Vulkan,
                 "Vulkan driver pipeline cache {} was made by another device or driver; starting "
                 "empty",
                 Common::FS::PathToUTF8String(filename));
        return MakeDriverCache(device, {});
    }
    LOG_INFO(Render_Vulkan, "Loaded Vulkan driver pipeline cache: {}",
             Common::FS::PathToUTF8String(filename));
    return MakeDriverCache(device, data);
}

// Writes to a temporary file and renames it over the real one, so an error or an interruption
// midway leaves the previous cache intact. Errors are logged and not passed on to the caller.
void PipelineCache::SerializeVulkanPipelineCache(const std::filesystem::path& filename,
                                                 const vk::PipelineCache& pipeline_cache,
                                                 u32 cache_version) const {
    using namespace PipelineDiskDetail;
    std::filesystem::path temporary = filename;
    temporary += ".tmp";
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file.is_open()) {
        LOG_ERROR(Common_Filesystem, "Failed to open Vulkan driver pipeline cache file {}",
                  Common::FS::PathToUTF8String(temporary));
        return;
    }
    file.exceptions(std::ofstream::failbit | std::ofstream::badbit);
    try {
        file.write(VULKAN_CACHE_MAGIC_NUMBER.data(), VULKAN_CACHE_MAGIC_NUMBER.size());
        file.write(reinterpret_cast<const char*>(&cache_version), sizeof(cache_version));
        const std::vector<char> data = DriverCacheData(device, pipeline_cache);
        file.write(data.data(), static_cast<std::streamsize>(data.size()));
        // Closing flushes the last bytes while exceptions are still on, so a full disk is noticed
        // before the old file is replaced.
        file.close();
        std::error_code error;
        // Uses the overload with an error code and turns a failure into a stream failure, because
        // the handler below catches only that type.
        std::filesystem::rename(temporary, filename, error);
        if (error) {
            throw std::ios_base::failure(fmt::format("Failed to replace {}: {}",
                                                     Common::FS::PathToUTF8String(filename),
                                                     error.message()));
        }
        LOG_INFO(Render_Vulkan, "Vulkan driver pipelines cached at: {}",
                 Common::FS::PathToUTF8String(filename));
    } catch (const std::ios_base::failure& error) {
        LOG_ERROR(Common_Filesystem, "{}", error.what());
        file.exceptions(std::ios::goodbit);
        file.close();
        DeleteAfterError(temporary);
    }
}

} // namespace Vulkan
