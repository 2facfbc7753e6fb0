// The pipeline cache file: the header check against the device, the
// quiet-moment policy on an injected clock, and runs on lavapipe (each a
// forked child) that write, load and refuse files.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "../bench.h"
#include "../child_checks.h"
#include "lavapipe_checks.h"
#include "nvn/nvn.h"
#include "nvn/pipelines/pipeline_cache_file.h"
#include "nvn/pipelines/pipeline_stats.h"
#include "nvn/vk_core.h"

namespace pipeline_cache_file_test {

// Checks when pipeline cache data is accepted, when it is written and what a run logs about it.
// The first two tests call the deciding functions with made-up headers and times. The last one
// starts a chain of child processes on one folder, where each run finds the file that the run
// before, or the test itself, left there. The children report through stderr, which the parent
// compares with the bytes on disk.
constexpr const char* kCacheName = "/0000000000000000.nvn.vkpc";

// A made-up device whose UUID bytes are all different (0xA0 to 0xAF), so that a shifted or partial
// comparison would show.
VkPhysicalDeviceProperties Device() {
    VkPhysicalDeviceProperties device{};
    device.vendorID = 0x10005;
    device.deviceID = 7;
    for (uint8_t i = 0; i < VK_UUID_SIZE; ++i) device.pipelineCacheUUID[i] = static_cast<uint8_t>(0xA0 + i);
    return device;
}

// Builds the Vulkan version-one header: four 32-bit words in bytes 0 to 15, then the UUID in bytes
// 16 to 31. A size under 32 gives a header cut short without its UUID, and bytes past 32 stay
// zero.
std::vector<uint8_t> HeaderOf(const VkPhysicalDeviceProperties& device, size_t size) {
    std::vector<uint8_t> data(size);
    const uint32_t words[4] = {32, VK_PIPELINE_CACHE_HEADER_VERSION_ONE, device.vendorID, device.deviceID};
    std::memcpy(data.data(), words, std::min(size, sizeof words));
    if (size >= 32) std::memcpy(data.data() + 16, device.pipelineCacheUUID, VK_UUID_SIZE);
    return data;
}

// A file that cannot be opened gives an empty vector, which the caller's size check then catches.
std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, so the file is flushed and closed before the function returns and a
// child can read it.
void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One run: the cache loads, `made` pipelines count as new, then the exit.
nvn_test::ChildRun CacheRun(const char* folder, uint64_t made) {
    return nvn_test::InChild([&] {
        // The environment is changed only in the child, and before the first call of Vk(), so the
        // parent and later runs are not affected.
        setenv("RT_PIPELINE_CACHE", folder, 1);
        setenv("RT_VK_VALIDATION", "1", 1);
        unsetenv("RT_VK_DEVICE");
        (void)rt::nvn::Vk();
        const VkPipelineCache cache = rt::nvn::DiskCache();
        std::fprintf(stderr, "cache %s\n", cache == VK_NULL_HANDLE ? "null" : "made");
        // Raises the counter without building any pipeline; the decision at exit looks at this
        // count.
        rt::nvn::TheDisk().made += made;
        rt::nvn::SavePipelineCacheAtExit();
        const auto& uuid = rt::nvn::Vk().device->Properties().properties.pipelineCacheUUID;
        std::string hex;
        // Decimal bytes with commas, the same form that the parent builds from bytes 16 to 31 of
        // the file.
        for (const uint8_t byte : uuid) hex += std::to_string(byte) + ",";
        std::fprintf(stderr, "uuid %s\n", hex.c_str());
        std::fprintf(stderr, "child done\n");
    });
}

size_t StatusLines(const nvn_test::ChildRun& run, const std::string& folder, const std::string& status) {
    return run.CountStartingWith("[rt] nvn: pipeline cache " + folder + kCacheName + ": " + status);
}

TEST(PipelineCacheFile, HeadersOfOtherDevicesOrCutShortAreRefused) {
    const VkPhysicalDeviceProperties device = Device();
    EXPECT_TRUE(rt::nvn::CacheDataFits(HeaderOf(device, 32), device));
    EXPECT_TRUE(rt::nvn::CacheDataFits(HeaderOf(device, 4000), device));
    EXPECT_FALSE(rt::nvn::CacheDataFits(HeaderOf(device, 31), device));
    EXPECT_FALSE(rt::nvn::CacheDataFits(HeaderOf(device, 10), device));
    EXPECT_FALSE(rt::nvn::CacheDataFits({}, device));
    // The first byte of each of the four words, then the first and the last byte of the UUID.
    for (const size_t at : {0u, 4u, 8u, 12u, 16u, 31u}) {
        std::vector<uint8_t> data = HeaderOf(device, 64);
        // The length 32 becomes 0x20 ^ 0x21 = 1; in the other fields a single changed bit has to
        // be enough.
        data[at] ^= at == 0 ? 0x21 : 0x01; // header length 1 (under 32), or another field
        EXPECT_FALSE(rt::nvn::CacheDataFits(data, device)) << at;
    }
    std::vector<uint8_t> longer_header = HeaderOf(device, 64);
    // A header may state more than 32 bytes, as 48 here, which still fits in the 64 bytes of data.
    longer_header[0] = 48;
    EXPECT_TRUE(rt::nvn::CacheDataFits(longer_header, device));
}

// A write is due when three limits are met together: at least 16 pipelines since the last write,
// 300 s since that write and 60 s since the newest pipeline. The cases sit on each limit and one
// nanosecond short of the two times.
TEST(PipelineCacheFile, QuietMomentsOnAnInjectedClock) {
    constexpr int64_t kS = 1'000'000'000;
    const int64_t now = 1000 * kS;
    struct Case {
        uint64_t made, saved;
        int64_t last, newest;
        bool due;
    };
    const Case cases[] = {
        {16, 0, now - 301 * kS, now - 61 * kS, true},
        {15, 0, now - 301 * kS, now - 61 * kS, false},    // under 16 new
        {40, 25, now - 301 * kS, now - 61 * kS, false},   // 15 since the last write
        {16, 0, now - 300 * kS + 1, now - 61 * kS, false}, // just under 300 s
        {16, 0, now - 300 * kS, now - 61 * kS, true},      // 300 s
        {20, 0, now - 400 * kS, now - 30 * kS, false},     // newest 30 s ago
        {20, 0, now - 400 * kS, now - 60 * kS + 1, false},
        {20, 0, now - 400 * kS, now - 60 * kS, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rt::nvn::QuietMomentWriteDue(c.made, c.saved, now, c.last, c.newest), c.due)
            << c.made << " " << c.saved << " " << (now - c.last) << " " << (now - c.newest);
    }
}

TEST(PipelineCacheFile, RunsWriteLoadAndRefuseFiles) {
    SKIP_WITHOUT_LAVAPIPE();
    // The process id keeps test processes that run at the same time out of each other's folder.
    const std::string folder = testing::TempDir() + "nvn_vkpc_" + std::to_string(getpid());
    std::filesystem::remove_all(folder);
    const std::string file = folder + kCacheName;

    // Five new pipelines are under the limit of 8 at exit, so this run must leave no file and the
    // next one also starts without.
    auto run = CacheRun(folder.c_str(), 5);
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(StatusLines(run, folder, "none yet (0 KB; file read "), 1u) << run.Text();
    EXPECT_TRUE(run.Has("cache made"));
    EXPECT_TRUE(run.Has("[rt] nvn: pipeline cache not written at exit: 5 pipelines added (under 8)")) << run.Text();
    EXPECT_FALSE(std::filesystem::exists(file));

    // Exactly 8 is enough. This run writes the file that the rest of the test reads, and no
    // temporary file may stay behind.
    run = CacheRun(folder.c_str(), 8);
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: pipeline cache written at exit ("), 1u) << run.Text();
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
    std::vector<uint8_t> data = Bytes(file);
    ASSERT_GE(data.size(), 32u);
    uint32_t words[4];
    std::memcpy(words, data.data(), sizeof words);
    EXPECT_GE(words[0], 32u);
    EXPECT_EQ(words[1], 1u);
    EXPECT_EQ(words[2], 65541u); // lavapipe's vendor id
    EXPECT_EQ(words[3], 0u);
    std::string uuid;
    for (size_t i = 16; i < 32; ++i) uuid += std::to_string(data[i]) + ",";
    EXPECT_TRUE(run.Has("uuid " + uuid)) << uuid << "\n" << run.Text();

    run = CacheRun(folder.c_str(), 0);
    nvn_test::ExpectChildPassed(run);
    // The size is logged in whole KB, so the expected number is rounded down in the same way.
    EXPECT_EQ(StatusLines(run, folder, "loaded (" + std::to_string(data.size() / 1024) + " KB; file read "), 1u)
        << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: pipeline cache not written"), 0u);

    // Ten bytes, or one changed UUID byte: the driver never sees them.
    std::vector<uint8_t> other = data;
    // Byte 31 is the last one of the UUID; the rest of the file stays as the driver wrote it.
    other[31] ^= 1;
    for (const auto& bytes : {std::vector<uint8_t>(data.begin(), data.begin() + 10), other}) {
        Write(file, bytes);
        // With no new pipelines the child does not write at exit. A refused file still leads to a
        // cache object, just without the old data.
        run = CacheRun(folder.c_str(), 0);
        nvn_test::ExpectChildPassed(run);
        EXPECT_EQ(StatusLines(run, folder, "made by another device or driver: ignored (0 KB; "), 1u) << run.Text();
        EXPECT_TRUE(run.Has("cache made"));
    }

    // Switched off: no cache object and no file.
    std::filesystem::remove_all(folder);
    // Eight pipelines would be enough for a write, so the missing file is due to the switch. The
    // last check makes sure that "0" was not taken as a folder name.
    run = CacheRun("0", 8);
    nvn_test::ExpectChildPassed(run);
    EXPECT_TRUE(run.Has("[rt] nvn: pipeline cache: off (RT_PIPELINE_CACHE=0)")) << run.Text();
    EXPECT_TRUE(run.Has("cache null"));
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: pipeline cache written"), 0u);
    EXPECT_FALSE(std::filesystem::exists("0"));
}

} // namespace pipeline_cache_file_test
