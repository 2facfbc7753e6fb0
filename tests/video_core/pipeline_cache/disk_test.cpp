// The pipeline cache's files: the driver cache file's header checks and its
// replacement through a temporary file, the boot replay of the pipeline
// cache file (title id 0, records of another device, a stop mid-replay).
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline_cache_fixture.h"

namespace PipelineCacheTests {
namespace DiskTest {

using Bytes = std::vector<char>;

// Reads to the end of the file. A file that cannot be opened gives an empty vector and no error,
// which is why callers check the size before they slice the result.
Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Replaces any earlier content. The stream closes on return, so the cache can read the file at
// once.
void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Builds the 12 bytes both cache files start with: eight characters of magic without a terminator,
// then the version as four bytes in host order. Version 18 is stored as 12 00 00 00 in hex on a
// little-endian machine. The magic needs at least eight characters.
Bytes Header(const char* magic, u32 version) {
    Bytes bytes(magic, magic + 8);
    bytes.resize(12);
    std::memcpy(bytes.data() + 8, &version, sizeof(version));
    return bytes;
}

// Driver data whose own header names a device: vendor, device, UUID.
Bytes DriverData(u32 vendor, u32 device_id, const u8* uuid) {
    // Only the standard 32-byte header is made, with no driver payload behind it; that is enough
    // for a check of vendor, device and UUID.
    VkPipelineCacheHeaderVersionOne header{};
    header.headerSize = sizeof(header);
    header.headerVersion = VK_PIPELINE_CACHE_HEADER_VERSION_ONE;
    header.vendorID = vendor;
    header.deviceID = device_id;
    std::memcpy(header.pipelineCacheUUID, uuid, VK_UUID_SIZE);
    Bytes bytes(sizeof(header));
    std::memcpy(bytes.data(), &header, sizeof(header));
    return bytes;
}

// Adds whole runs of the cache to the base fixture. Run expects the renderer and the triangle
// state to exist already, so that a test can call it and then look at the files left behind.
class DiskTest : public PipelineCacheTest {
protected:
    std::filesystem::path TitleFolder() const {
        return data_dir / "shader" / "0100000000010000";
    }
    // One run: load, draw the triangle once, let the record be written.
    void Run() {
        MakeCache();
        cache->LoadDiskResources(kTitleId, {}, {});
        // A failure here returns from Run alone, and the test that called it continues.
        ASSERT_NE(cache->CurrentGraphicsPipeline(), nullptr);
        cache->WaitForWorkers();
        // Destroying the cache ends the run, and the tests read its files only after this point.
        cache.reset();
    }
};

TEST_F(DiskTest, DriverCacheFileCases) {
    MakeRenderer();
    MakeCache();
    const VkPhysicalDeviceProperties& properties = device->Properties().properties;
    Bytes own = Header("pelkvkch", 18);
    const Bytes own_data =
        DriverData(properties.vendorID, properties.deviceID, properties.pipelineCacheUUID);
    // The result is 44 bytes: 12 of the cache's own header and 32 of the driver's.
    own.insert(own.end(), own_data.begin(), own_data.end());
    Bytes other = Header("pelkvkch", 18);
    const Bytes other_data =
        DriverData(properties.vendorID + 1, properties.deviceID, properties.pipelineCacheUUID);
    other.insert(other.end(), other_data.begin(), other_data.end());
    struct Case {
        const char* name;
        Bytes bytes;
        // Has to appear exactly once in the log for the case.
        const char* line;
        // Whether the file must still exist after the load. Files with a short header, an old
        // version or a wrong magic are removed, while one from another device stays.
        bool kept;
    };
    const std::vector<Case> cases{
        {"12 bytes", Header("pelkvkch", 18), "Loaded Vulkan driver pipeline cache: ", true},
        {"own device", own, "Loaded Vulkan driver pipeline cache: ", true},
        {"5 bytes", Bytes(5, 'p'), "iostream error", false},
        {"version 17", Header("pelkvkch", 17), "Deleting old Vulkan driver pipeline cache", false},
        {"bad magic", Header("pelkXXXX", 18), "Invalid Vulkan driver pipeline cache file", false},
        {"other device", other, "was made by another device or driver; starting empty", true},
    };
    const std::filesystem::path path = data_dir / "vulkan_pipelines.bin";
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Written anew for each case, because the case before may have had its file deleted.
        WriteFile(path, test.bytes);
        VkBench::ClearCapturedLines();
        const Vulkan::vk::PipelineCache loaded = cache->LoadVulkanPipelineCache(path, 18);
        // A usable cache object comes back even when the file is refused, so a bad file costs only
        // its content.
        EXPECT_TRUE(static_cast<bool>(loaded));
        EXPECT_EQ(std::filesystem::exists(path), test.kept);
        EXPECT_EQ(VkBench::LinesContaining(test.line).size(), 1u);
    }
    VkBench::ClearCapturedLines();
}

TEST_F(DiskTest, TheDriverCacheIsReplacedThroughATemporaryFile) {
    MakeRenderer();
    MakeCache();
    const std::filesystem::path path = data_dir / "vulkan_pipelines.bin";
    std::filesystem::path temporary = path;
    // Appending keeps the folder and extends the name, giving vulkan_pipelines.bin.tmp; the slash
    // operator would have made a child path.
    temporary += ".tmp";
    // No file exists yet, and the load still returns a cache object that can be serialized.
    const Vulkan::vk::PipelineCache driver = cache->LoadVulkanPipelineCache(path, 18);
    cache->SerializeVulkanPipelineCache(path, driver, 18);
    EXPECT_FALSE(std::filesystem::exists(temporary));
    const Bytes written = ReadFile(path);
    // At least 12 + 32 = 44 bytes: the file's header and the driver's standard header.
    ASSERT_GE(written.size(), 12 + sizeof(VkPipelineCacheHeaderVersionOne));
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 12), Header("pelkvkch", 18));
    // The driver's data reloads as this device's.
    VkBench::ClearCapturedLines();
    EXPECT_TRUE(static_cast<bool>(cache->LoadVulkanPipelineCache(path, 18)));
    EXPECT_EQ(VkBench::LinesContaining("Loaded Vulkan driver pipeline cache: ").size(), 1u);

    // A write that cannot happen leaves the previous file as it was.
    std::filesystem::create_directory(temporary);
    // A directory now holds the temporary name, so that name cannot be opened for writing. As the
    // new data never goes straight to the final path, the earlier file keeps its bytes.
    cache->SerializeVulkanPipelineCache(path, driver, 18);
    EXPECT_EQ(ReadFile(path), written);
    EXPECT_EQ(VkBench::LinesContaining("Failed to open Vulkan driver pipeline cache file").size(),
              1u);
    VkBench::ClearCapturedLines();
}

TEST_F(DiskTest, TitleZeroLoadsAndWritesNothing) {
    MakeRenderer();
    MakeCache();
    cache->LoadDiskResources(0, {}, {});
    BindTriangleState();
    // Title id 0 does not stop pipelines from being built; it only keeps them off the disk.
    ASSERT_NE(cache->CurrentGraphicsPipeline(), nullptr);
    cache->WaitForWorkers();
    // The cache is destroyed before the folder is examined, so anything written on the way out
    // would be seen.
    cache.reset();
    // The folder itself has to exist, since is_empty throws on a missing path.
    EXPECT_TRUE(std::filesystem::is_empty(data_dir / "shader"));
}

TEST_F(DiskTest, ASecondRunReplaysTheRecordAndLeavesTheFileAsItWas) {
    MakeRenderer();
    BindTriangleState();
    Run();
    const Bytes pipelines = ReadFile(TitleFolder() / "vulkan.bin");
    ASSERT_GE(pipelines.size(), 12u);
    EXPECT_EQ(Bytes(pipelines.begin(), pipelines.begin() + 12), Header("pelkcach", 18));
    const Bytes driver = ReadFile(TitleFolder() / "vulkan_pipelines.bin");
    ASSERT_GE(driver.size(), 12u);
    EXPECT_EQ(Bytes(driver.begin(), driver.begin() + 12), Header("pelkvkch", 18));

    VkBench::ClearCapturedLines();
    MakeCache();
    // The counter belongs to the fixture and still includes the first run's build, so the replay
    // is measured as a difference.
    const u64 builds_before = shader_notify.BuildsStarted();
    std::vector<std::pair<u64, u64>> progress;
    ::setenv("ZUNT_VK_PIPELINE_TIMING", "1", 1);
    // The replay job waits at the driver until the whole file has been read.
    Spy().gate = true;
    cache->LoadDiskResources(kTitleId, {},
                             [&](ZirerOvod::LoadCallbackStage, std::size_t done, std::size_t total) {
                                 progress.emplace_back(done, total);
                                 // The first progress call opens the gate. If it stayed closed,
                                 // the replay job could not finish and the load would not return.
                                 Spy().gate = false;
                             });
    ::unsetenv("ZUNT_VK_PIPELINE_TIMING");
    EXPECT_EQ(VkBench::LinesContaining("Total Pipeline Count: 1").size(), 1u);
    EXPECT_EQ(VkBench::LinesContaining("Boot pipeline prebuild completed 1/1 entries in").size(),
              1u);
    // One report comes before any build is done and one after the single entry, both with a total
    // of 1.
    EXPECT_EQ(progress, (std::vector<std::pair<u64, u64>>{{0, 1}, {1, 1}}));
    EXPECT_EQ(cache->NumGraphicsPipelines(), 1u);
    // The replayed build was counted and has ended.
    EXPECT_EQ(shader_notify.BuildsStarted() - builds_before, 1u);
    EXPECT_EQ(shader_notify.ShadersBuilding(), 0u);
    // The draw finds the replayed pipeline: nothing is translated again.
    VkBench::ClearCapturedLines();
    // Emptied so that a module found later can only come from the draw below.
    Spy().modules.clear();
    channel->maxwell_3d_dirty.flags.set(); // as a new run starts
    Vulkan::GraphicsPipeline* const pipeline = cache->CurrentGraphicsPipeline();
    ASSERT_NE(pipeline, nullptr);
    EXPECT_TRUE(Spy().modules.empty());
    cache->WaitForWorkers();
    cache.reset();
    // Equal bytes show that neither the replay nor the draw appended the record a second time.
    EXPECT_EQ(ReadFile(TitleFolder() / "vulkan.bin"), pipelines);
}

TEST_F(DiskTest, RecordsOfAnotherDevicesDynamicStateAreSkipped) {
    MakeRenderer();
    BindTriangleState();
    Run();
    // Flip the record's extended-dynamic-state flag (the key ends the file;
    // the flags are the state's first word, after the six hashes).
    Bytes pipelines = ReadFile(TitleFolder() / "vulkan.bin");
    // The key is the last 1056 bytes and begins with six 8-byte hashes, so the state's first word
    // is 48 bytes in. In a file of 2000 bytes that is index 992. Flipping the lowest bit keeps the
    // file's length and header valid, so only the record itself is unsuitable.
    pipelines[pipelines.size() - 1056 + 48] ^= 1;
    WriteFile(TitleFolder() / "vulkan.bin", pipelines);
    VkBench::ClearCapturedLines();
    MakeCache();
    cache->LoadDiskResources(kTitleId, {}, {});
    // A skipped record is left out of the total as well, not counted and then failed.
    EXPECT_EQ(VkBench::LinesContaining("Total Pipeline Count: 0").size(), 1u);
    EXPECT_EQ(cache->NumGraphicsPipelines(), 0u);
}

TEST_F(DiskTest, AStopMidReplayLeavesNoJobBehind) {
    MakeRenderer();
    BindTriangleState();
    Run();
    // The same record 40 times.
    Bytes pipelines = ReadFile(TitleFolder() / "vulkan.bin");
    // Everything after the 12-byte header is a single record, because the run made one pipeline.
    const Bytes record(pipelines.begin() + 12, pipelines.end());
    // Counting starts at 1 since the file already holds one copy; 39 more make 40.
    for (int copy = 1; copy < 40; ++copy) {
        pipelines.insert(pipelines.end(), record.begin(), record.end());
    }
    WriteFile(TitleFolder() / "vulkan.bin", pipelines);

    MakeCache();
    std::stop_source stop;
    // Atomic because the callback may run on a worker while this thread reads or writes the
    // values.
    std::atomic<bool> returned{false};
    std::atomic<int> late_calls{0};
    cache->LoadDiskResources(kTitleId, stop.get_token(),
                             [&](ZirerOvod::LoadCallbackStage, std::size_t, std::size_t) {
                                 if (returned) {
                                     ++late_calls;
                                 }
                                 // The first report already asks for the stop; repeated requests
                                 // change nothing.
                                 stop.request_stop();
                             });
    returned = true;
    // Gives a job that outlived the load time to call back and be counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(late_calls.load(), 0);
    // The 40 records share one key, so at most one pipeline can result, and none if the stop came
    // first.
    EXPECT_LE(cache->NumGraphicsPipelines(), 1u);
    // The builders still take work.
    channel->maxwell_3d_dirty.flags.set();
    // A different topology gives another key, so the draw needs a new build and cannot be met by a
    // replayed pipeline.
    Maxwell().regs.draw_topology = 1;
    Vulkan::GraphicsPipeline* const pipeline = cache->CurrentGraphicsPipeline();
    ASSERT_NE(pipeline, nullptr);
    cache->WaitForWorkers();
    EXPECT_TRUE(pipeline->IsBuilt());
}

} // namespace DiskTest
} // namespace PipelineCacheTests
