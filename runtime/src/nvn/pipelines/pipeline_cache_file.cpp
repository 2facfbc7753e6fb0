/*
 * Keeps one Vulkan pipeline cache object for the process and backs it with a file. A detached
 * thread reads the file, checks its header against the device and hands it to the driver, while
 * callers of DiskCache block until that load has ended. The object's data goes back to disk on
 * another detached thread when the quiet-moment policy holds, or on the calling thread at exit.
 * One CacheFile carries the shared state: its mutex covers the load's result and the seed marker,
 * and `saving` admits one writer at a time. When the file is switched off or the driver refuses
 * it, the object stays empty and builds get VK_NULL_HANDLE.
 */
#include "nvn/pipelines/pipeline_cache_file.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "env.h"
#include "nvn/nvn.h"
#include "nvn/pipelines/pipeline_stats.h"
#include "nvn/services.h"
#include "nvn/pipelines/shader_store.h"
#include "nvn/ui_target.h"
#include "nvn/vk_core.h"
#include "rt.h"

namespace rt::nvn {

namespace cache_file {

struct CacheFile {
    std::once_flag load_once;
    std::mutex mutex;
    std::condition_variable loaded_cv;
    // Turns true when the load has ended, also when it ended without a cache object, so a wait on
    // it finishes either way. Whether there is an object to use is a separate test.
    bool loaded = false;
    Vulkan::vk::PipelineCache cache;
    std::filesystem::path file;
    // The count of pipelines made as it stood when the last write began; the distance to the
    // current count is what the file lacks.
    std::atomic<uint64_t> saved_made{0};
    // Claimed with exchange(true) by whoever starts a write; WriteCache gives it back on each way
    // out.
    std::atomic<bool> saving{false};
    std::atomic<int64_t> last_save{0};
    std::atomic<bool> started{false}; // the Vulkan core came up and began the load
    std::filesystem::path marker_file; // a seed marker to write; empty when none is pending
    std::string marker_text;
    bool loaded_fits = false; // the file held a cache of this device
};

// Kept to the end of the process: detached threads load and write it.
CacheFile& TheFile() {
    static CacheFile* file = new CacheFile;
    return *file;
}

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double MsSince(int64_t start_ns) { return static_cast<double>(NowNs() - start_ns) / 1e6; }

std::atomic<int64_t (*)()> g_policy_clock{nullptr};

// The time the quiet-moment policy compares: the steady clock unless a
// test put its own in place.
int64_t PolicyNowNs() {
    // Read once into a local, so that a reset to null between the test and the call cannot lead to
    // a call through null.
    const auto now = g_policy_clock.load();
    return now != nullptr ? now() : NowNs();
}

// Opens at the end so that the position gives the size. A missing, empty or partly read file comes
// back as no bytes, which Load reports as "none yet".
std::vector<uint8_t> ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in.is_open()) return {};
    const std::streamoff size = in.tellg();
    if (size <= 0) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
    return bytes;
}

// Runs on the load thread; the caller sets `loaded` afterwards. The early return for a
// switched-off file leaves both the cache object and the path empty, and other functions take the
// empty path as the sign of that.
void Load(CacheFile& disk) {
    const int64_t start = NowNs();
    const auto folder = env::Get("RT_PIPELINE_CACHE");
    if (folder.has_value() && *folder == "0") {
        Log("nvn: pipeline cache: off (RT_PIPELINE_CACHE=0)");
        return;
    }
    // 16 hex digits, the 9 characters of the suffix and the terminator need 26 of the 40 bytes.
    char name[40];
    std::snprintf(name, sizeof name, "%016llx.nvn.vkpc", static_cast<unsigned long long>(CacheProgramId()));
    // An unset or empty variable means the folder "cache" under the working directory. Program id
    // 0x1a then gives cache/000000000000001a.nvn.vkpc.
    const std::filesystem::path file = std::filesystem::path(folder.value_or("").empty() ? "cache" : *folder) / name;
    const VkPhysicalDeviceProperties& device = Vk().device->Properties().properties;
    std::vector<uint8_t> data = ReadWhole(file);
    const double read_ms = MsSince(start);
    const char* status = "loaded";
    if (data.empty()) {
        status = "none yet";
    } else if (!CacheDataFits(data, device)) {
        status = "made by another device or driver: ignored";
        data.clear();
    }
    VkPipelineCacheCreateInfo create{};
    create.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
    create.initialDataSize = data.size();
    create.pInitialData = data.empty() ? nullptr : data.data();
    try {
        Vulkan::vk::PipelineCache cache = Vk().device->GetLogical().CreatePipelineCache(create);
        // Taken only after the driver has made the object, so the slow part of the load does not
        // hold the mutex.
        const std::lock_guard lock(disk.mutex);
        disk.cache = std::move(cache);
        disk.file = file;
        // `data` is empty both for an absent file and for one that was turned down above, so
        // neither counts as fitting.
        disk.loaded_fits = !data.empty();
    } catch (const std::exception& error) {
        // Builds go on without a cache object.
        Log("nvn: pipeline cache %s: the driver refused it (%s): pipelines are built without one", file.c_str(),
            error.what());
    }
    // Starts the policy's 300 s from the end of the load, so a run does not rewrite the file soon
    // after reading it.
    disk.last_save = PolicyNowNs();
    Log("nvn: pipeline cache %s: %s (%zu KB; file read %.0f ms, the driver took it in %.0f ms, on a thread of its "
        "own)",
        file.c_str(), status, data.size() / 1024, read_ms, MsSince(start) - read_ms);
}

// The loads run on threads of their own and read the Vulkan device, which
// the process's exit destroys: an exit waits for them first (bounded, in
// case the exit comes from a load itself).
void WaitForLoadsAtExit() {
    constexpr std::chrono::seconds kLimit{10};
    CacheFile& disk = TheFile();
    {
        std::unique_lock lock(disk.mutex);
        disk.loaded_cv.wait_for(lock, kLimit, [&disk] { return disk.loaded; });
    }
    WaitForShaderStoreLoad(kLimit);
}

// Any number of calls may come from any thread: the first one starts the load and the others pass
// over it. The shader store's load is requested on each call.
void StartLoad() {
    CacheFile& disk = TheFile();
    std::call_once(disk.load_once, [&disk] {
        disk.started = true;
        // Registered after the Vulkan core came up, so it runs before the
        // core's destruction.
        std::atexit(WaitForLoadsAtExit);
        std::thread([&disk] {
            Load(disk);
            {
                // Set under the mutex so that a waiter which has just tested `loaded` and is about
                // to sleep cannot miss the notification.
                const std::lock_guard lock(disk.mutex);
                disk.loaded = true;
            }
            disk.loaded_cv.notify_all();
        }).detach();
    });
    StartShaderStoreLoad();
}

// The pending seed marker, once the cache it describes is on disk; a
// marker that cannot be written stays pending.
void WriteMarker(CacheFile& disk) {
    const std::lock_guard lock(disk.mutex);
    if (disk.marker_file.empty()) return;
    std::ofstream out(disk.marker_file, std::ios::binary | std::ios::trunc);
    out << disk.marker_text;
    // Closing flushes what the stream still buffers, so the test after it also sees a write that
    // fails only at that point.
    out.close();
    if (!out) return;
    Log("nvn seed: marker %s written with the pipeline cache", disk.marker_file.c_str());
    disk.marker_file.clear();
}

// The driver's data, written to "<file>.tmp" and renamed onto the file.
void WriteCache(CacheFile& disk, const char* occasion) {
    // The caller must have claimed `saving` and found the cache usable. No lock is held through
    // the driver and file work, so builds can still fetch the handle meanwhile.
    const int64_t t0 = NowNs();
    const VkDevice device = *Vk().device->GetLogical();
    const auto& dld = Vk().device->GetDispatchLoader();
    size_t size = 0;
    // The first call asks for the size, the second for the data. If the cache grew in between, the
    // driver answers VK_INCOMPLETE, which is not VK_SUCCESS, and nothing is written this time.
    if (dld.vkGetPipelineCacheData(device, *disk.cache, &size, nullptr) != VK_SUCCESS) size = 0;
    std::vector<uint8_t> data(size);
    if (size != 0 && dld.vkGetPipelineCacheData(device, *disk.cache, &size, data.data()) != VK_SUCCESS) size = 0;
    data.resize(size);
    const int64_t t1 = NowNs();
    if (size == 0) {
        disk.saving = false;
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(disk.file.parent_path(), ignored);
    std::filesystem::path temporary = disk.file;
    // The suffix is added to the full name, which keeps the temporary in the same folder: the
    // rename stays within one file system, and the old file remains whole until a new one replaces
    // it.
    temporary += ".tmp";
    bool written = false;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(size));
        written = out.is_open() && static_cast<bool>(out);
    }
    bool renamed = false;
    if (written) {
        std::error_code error;
        std::filesystem::rename(temporary, disk.file, error);
        renamed = !error;
    }
    const Disk& counts = TheDisk();
    const uint64_t made = counts.made;
    const double average = made == 0 ? 0.0 : static_cast<double>(counts.made_ns) / 1e6 / static_cast<double>(made);
    const std::string totals = PipelineTotals();
    Log("nvn: pipeline cache written %s (%zu KB%s; read out of the driver in %.0f ms, the file in %.0f ms); %llu "
        "pipelines made so far, %.1f ms on average; %s",
        occasion, size / 1024, written && renamed ? "" : ", FAILED", static_cast<double>(t1 - t0) / 1e6,
        static_cast<double>(NowNs() - t1) / 1e6, static_cast<unsigned long long>(made), average, totals.c_str());
    // The marker vouches for the cache file, so it follows only a completed rename.
    if (written && renamed) WriteMarker(disk);
    // Cleared after the marker, because the exit path takes a false value to mean that the writer
    // has finished.
    disk.saving = false;
}

// Answers at once, without waiting for a load in progress; false also when the file is off or the
// driver refused it.
bool Usable(CacheFile& disk) {
    const std::lock_guard lock(disk.mutex);
    return disk.loaded && disk.cache;
}

} // namespace cache_file

bool CacheDataFits(const std::vector<uint8_t>& data, const VkPhysicalDeviceProperties& device) {
    // The header read below takes four 4-byte words and then a 16-byte UUID at offset 16, 32 bytes
    // together.
    if (data.size() < 32) return false;
    uint32_t words[4];
    std::memcpy(words, data.data(), sizeof words);
    return words[0] >= 32 && words[1] == VK_PIPELINE_CACHE_HEADER_VERSION_ONE && words[2] == device.vendorID &&
           words[3] == device.deviceID && std::memcmp(data.data() + 16, device.pipelineCacheUUID, VK_UUID_SIZE) == 0;
}

bool QuietMomentWriteDue(uint64_t made, uint64_t saved_made, int64_t now_ns, int64_t last_save_ns,
                         int64_t newest_ns) {
    // With 24 saved, 40 made is enough and 39 is not. An age of exactly 300 s or 60 s passes.
    // Adding on the saved side keeps the unsigned counts from wrapping below zero.
    return made >= saved_made + 16 && now_ns - last_save_ns > 299'999'999'999 && now_ns - newest_ns > 59'999'999'999;
}

void StartPipelineCacheLoad() { cache_file::StartLoad(); }

// Starts the load if nobody has yet and blocks until it ends. The handle still belongs to the
// CacheFile, so callers must not destroy it.
VkPipelineCache DiskCache() {
    cache_file::StartLoad();
    cache_file::CacheFile& disk = cache_file::TheFile();
    std::unique_lock lock(disk.mutex);
    if (!disk.loaded) {
        const int64_t start = cache_file::NowNs();
        disk.loaded_cv.wait(lock, [&] { return disk.loaded; });
        Log("nvn: a pipeline waited %.0f ms for the pipeline cache's load", cache_file::MsSince(start));
    }
    return disk.cache ? *disk.cache : VK_NULL_HANDLE;
}

void SavePipelineCacheIfChanged() {
    cache_file::CacheFile& disk = cache_file::TheFile();
    if (!cache_file::Usable(disk) || PipelineCacheFileKept()) return;
    const uint64_t made = TheDisk().made;
    const int64_t now = cache_file::PolicyNowNs();
    if (!QuietMomentWriteDue(made, disk.saved_made, now, disk.last_save, TheDisk().newest)) return;
    // Claimed only once the policy holds. A call that finds a writer at work leaves the time and
    // the count alone, so the policy stays due for a later present.
    if (disk.saving.exchange(true)) return;
    // Both values move before the thread starts, so the next present already sees the policy as
    // not due.
    disk.last_save = now;
    disk.saved_made = made;
    std::thread([&disk] { cache_file::WriteCache(disk, "at a quiet moment"); }).detach();
}

void SetPipelineCacheClock(int64_t (*now_ns)()) { cache_file::g_policy_clock = now_ns; }

void SetSeedMarker(const std::filesystem::path& file, const std::string& text) {
    cache_file::CacheFile& disk = cache_file::TheFile();
    const std::lock_guard lock(disk.mutex);
    disk.marker_file = file;
    disk.marker_text = text;
}

bool SeedMarkerPending() {
    cache_file::CacheFile& disk = cache_file::TheFile();
    const std::lock_guard lock(disk.mutex);
    return !disk.marker_file.empty();
}

// DiskCache does the waiting and has released the mutex by the time it is locked here; std::mutex
// cannot be locked twice by one thread.
std::filesystem::path PipelineCacheFilePath() {
    (void)DiskCache();
    cache_file::CacheFile& disk = cache_file::TheFile();
    const std::lock_guard lock(disk.mutex);
    return disk.file;
}

bool PipelineCacheFileFits() {
    (void)DiskCache();
    cache_file::CacheFile& disk = cache_file::TheFile();
    const std::lock_guard lock(disk.mutex);
    return disk.loaded_fits;
}

std::filesystem::path StartFromEmptyPipelineCache() {
    (void)DiskCache();
    cache_file::CacheFile& disk = cache_file::TheFile();
    {
        // With the file switched off there is nothing to start afresh, and a
        // cache object would only make the exit write to a file of no name.
        const std::lock_guard lock(disk.mutex);
        if (disk.file.empty()) return {};
    }
    VkPipelineCacheCreateInfo create{};
    create.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
    // Made outside the lock and before the swap: if the driver throws here, the loaded cache stays
    // in place.
    Vulkan::vk::PipelineCache empty = Vk().device->GetLogical().CreatePipelineCache(create);
    const std::lock_guard lock(disk.mutex);
    disk.cache = std::move(empty);
    return disk.file;
}

void SavePipelineCacheAtExit() {
    cache_file::CacheFile& disk = cache_file::TheFile();
    // A run that never brought up the layer's Vulkan device has nothing to
    // tell or write (and must not bring the device up at exit).
    if (!disk.started) return;
    // Gives a running writer up to 1000 times 10 ms, about 10 s, to finish.
    for (int i = 0; i < 1000 && disk.saving; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Log("nvn: at exit: %s", PipelineTotals().c_str());
    if (!cache_file::Usable(disk)) return;
    if (PipelineCacheFileKept()) {
        Log("nvn: pipeline cache not written at exit: kept for the run that follows (KeepPipelineCacheFile)");
        return;
    }
    const uint64_t added = TheDisk().made - disk.saved_made;
    // Exit settles for 8 new pipelines where a quiet moment asks for 16, as this is the run's last
    // chance. A pending marker forces the write even with none added.
    if (added >= 8 || SeedMarkerPending()) {
        if (disk.saving.exchange(true)) return;
        disk.saved_made = TheDisk().made.load();
        cache_file::WriteCache(disk, "at exit");
    } else if (added != 0) {
        Log("nvn: pipeline cache not written at exit: %llu pipelines added (under 8)",
            static_cast<unsigned long long>(added));
    }
}

} // namespace rt::nvn
