// The GPU diagnostics log: its file, level filter, call ring, memory
// tracking, text forms and statistics.
#include <climits>
#include <thread>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data_home.h"
#include "log_capture.h"
#include "video_core/gpu_logging/gpu_logging.h"
#include "common/settings.h"

namespace {

using GPU::Logging::DriverType;
using GPU::Logging::GPULogger;
using GPU::Logging::LogLevel;

// Runs the logger through its public calls and checks the outcome in the text file it writes, in
// the snapshot and statistics it returns, and in the lines captured from the common log. The
// fixture owns the data folder and one logger; a test logs events, looks at the snapshot if it
// needs to, and then calls LogText, which shuts the logger down before reading the file. Settings
// and captured lines are shared by the whole process, so SetUp clears the captured lines and tests
// that change a setting set it again themselves.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file{path};
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Lines of the text with `marker`, without their time stamps.
std::vector<std::string> LinesWith(const std::string& text, const std::string& marker) {
    std::vector<std::string> lines;
    std::istringstream stream{text};
    for (std::string line; std::getline(stream, line);) {
        if (line.find(marker) != std::string::npos) {
            // Everything up to the first "] " is cut, so "[  0.000123] [Memory] x" gives "[Memory]
            // x". A matching line without a time stamp would be cut in the wrong place, so markers
            // have to pick stamped lines.
            lines.push_back(line.substr(line.find("] ") + 2));
        }
    }
    return lines;
}

class GpuLog : public ::testing::Test {
protected:
    void SetUp() override { VkBench::ClearCapturedLines(); }

    // Ends the session before reading, so the text includes the statistics block that Shutdown
    // appends. Events logged after this call are not in the result, and the logger has to be
    // initialised again before further use.
    std::string LogText() {
        logger.Shutdown();
        return ReadFile(data_home.LogDir() / "zunt_gpu.log");
    }

    // Takes the names from a fresh snapshot, oldest call first. It reads the ring and not the
    // file, so it shows at most as many calls as the ring holds.
    std::vector<std::string> RecordedNames() const {
        std::vector<std::string> names;
        for (const auto& call : logger.GetCurrentSnapshot().recent_calls) {
            names.push_back(call.call_name);
        }
        return names;
    }

    // Members are destroyed in reverse order, so the logger goes first, while its data folder
    // object still exists. Swapping the two would let the folder object go before a logger that
    // may have a file open in it.
    VkBench::ScopedDataHome data_home;
    GPULogger logger;
};

TEST_F(GpuLog, OffWritesNothing) {
    // There are two separate levels: IsActive follows this global setting, while the logger object
    // follows the level passed to Initialize. Both are set to Off here.
    Settings::values.gpu_log_level.SetValue(Settings::GpuLogLevel::Off);
    EXPECT_FALSE(GPU::Logging::IsActive());
    logger.Initialize(LogLevel::Off, DriverType::Unknown);
    EXPECT_FALSE(logger.IsInitialized());
    logger.EnableMemoryTracking(true);
    // Calls on a logger that is off must be dropped entirely: they reach neither the ring nor the
    // counters, even with memory tracking switched on.
    logger.LogVulkanCall("vkCmdDraw", "", 0);
    logger.LogMemoryAllocation(0x10, 100, 1);
    EXPECT_TRUE(logger.GetCurrentSnapshot().recent_calls.empty());
    EXPECT_EQ(logger.GetStatistics(),
              "Vulkan Calls: 0, Allocations: 0, Deallocations: 0, Current Memory: 0 B, Peak "
              "Memory: 0 B");
    EXPECT_FALSE(std::filesystem::exists(data_home.LogDir() / "zunt_gpu.log"));
    Settings::values.gpu_log_level.SetValue(Settings::GpuLogLevel::Errors);
    EXPECT_TRUE(GPU::Logging::IsActive());
    Settings::values.gpu_log_level.SetValue(Settings::GpuLogLevel::Off);
}

TEST_F(GpuLog, HeaderAndRotation) {
    logger.Initialize(LogLevel::Standard, DriverType::Turnip);
    ASSERT_TRUE(logger.IsInitialized());
    const std::string first = LogText();
    EXPECT_TRUE(first.starts_with("=== zunt GPU Logging Started ===\nTimestamp: ")) << first;
    EXPECT_NE(first.find("\nLog Level: Standard\nDriver: Turnip (Mesa Freedreno)\n"
                         "Ring Buffer Size: 512\n================================\n\n"),
              std::string::npos)
        << first;
    EXPECT_TRUE(std::filesystem::is_directory(data_home.LogDir() / "gpu_crashes"));
    EXPECT_EQ(VkBench::LinesContaining(
                  "[GPU Logging] Initialized with level: Standard, driver: Turnip (Mesa Freedreno)")
                  .size(),
              1u);
    EXPECT_EQ(VkBench::LinesContaining("[GPU Logging] Shutdown complete").size(), 1u);

    // The same object can start again after Shutdown. The earlier file is moved to the .old.txt
    // name with its content unchanged, and the new session begins with an empty file.
    logger.Initialize(LogLevel::All, DriverType::Qualcomm);
    const std::string second = LogText();
    EXPECT_EQ(ReadFile(data_home.LogDir() / "zunt_gpu.log.old.txt"), first);
    EXPECT_NE(second.find("Log Level: All\nDriver: Qualcomm Proprietary\n"), std::string::npos);
}

// A running logger keeps its first level and driver. Starting with other values takes a Shutdown
// first, as in HeaderAndRotation.
TEST_F(GpuLog, SecondInitializeWarnsAndChangesNothing) {
    logger.Initialize(LogLevel::Errors, DriverType::Unknown);
    logger.Initialize(LogLevel::Verbose, DriverType::Turnip);
    EXPECT_EQ(logger.GetLogLevel(), LogLevel::Errors);
    EXPECT_EQ(logger.GetDriverType(), DriverType::Unknown);
    const auto warnings = VkBench::LinesContaining("[GPU Logging] Already initialized");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].level, Common::Log::Level::Warning);
}

TEST_F(GpuLog, UnopenableFileLeavesItUninitialised) {
    // A file where the log folder should be.
    std::filesystem::remove_all(data_home.LogDir());
    // The folder had to be removed first, since a file cannot be opened for writing under the name
    // of an existing directory.
    std::ofstream{data_home.LogDir()} << "not a folder";
    logger.Initialize(LogLevel::All, DriverType::Unknown);
    EXPECT_FALSE(logger.IsInitialized());
    EXPECT_EQ(VkBench::LinesContaining("[GPU Logging] Failed to open GPU log file").size(), 1u);
    // A failed open has the same effect as never initialising: the call is not even kept in the
    // ring.
    logger.LogVulkanCall("vkCmdDraw", "", 0);
    EXPECT_TRUE(logger.GetCurrentSnapshot().recent_calls.empty());
}

TEST_F(GpuLog, CallFilterByLevel) {
    const std::vector<std::string> calls = {"vkCmdDraw", "vkCreateImage", "vkQueueSubmit",
                                            "vkAllocateMemory", "vkDestroyBuffer"};
    // Only vkQueueSubmit and vkAllocateMemory depend on the level: they pass at Verbose and All
    // and are dropped otherwise. The value 9 lies outside the enumeration and gets the narrower
    // list, although it is numerically large.
    const std::vector<std::pair<LogLevel, std::vector<std::string>>> cases = {
        {LogLevel::Errors, {"vkCmdDraw", "vkCreateImage", "vkDestroyBuffer"}},
        {LogLevel::Standard, {"vkCmdDraw", "vkCreateImage", "vkDestroyBuffer"}},
        {LogLevel::Verbose, calls},
        {LogLevel::All, calls},
        {static_cast<LogLevel>(9), {"vkCmdDraw", "vkCreateImage", "vkDestroyBuffer"}},
    };
    for (const auto& [level, expected] : cases) {
        // Each case gets its own logger so the ring starts empty. The level is set after
        // Initialize, which also shows that SetLogLevel takes effect on a running logger.
        GPULogger local;
        local.Initialize(LogLevel::Standard, DriverType::Unknown);
        local.SetLogLevel(level);
        for (const std::string& call : calls) {
            local.LogVulkanCall(call, "args", 0);
        }
        std::vector<std::string> names;
        for (const auto& call : local.GetCurrentSnapshot().recent_calls) {
            names.push_back(call.call_name);
        }
        EXPECT_EQ(names, expected) << static_cast<int>(level);
    }
    logger.Initialize(LogLevel::Verbose, DriverType::Unknown);
    for (const std::string& call : calls) {
        logger.LogVulkanCall(call, "args", 0);
    }
    // With tracking off, a call that Verbose would accept is dropped, so the ring still holds the
    // five calls from the loop.
    logger.EnableVulkanCallTracking(false);
    logger.LogVulkanCall("vkCmdDispatch", "", 0);
    EXPECT_EQ(RecordedNames().size(), calls.size());
    logger.EnableVulkanCallTracking(true);
    logger.LogVulkanCall("vkCmdDraw", "3, 1, 0, 0", -4);
    const std::string text = LogText();
    EXPECT_EQ(LinesWith(text, "(3, 1, 0, 0)").size(), 1u);
    EXPECT_NE(text.find("vkCmdDraw(3, 1, 0, 0) -> -4\n"), std::string::npos);
    EXPECT_NE(text.find("] [Vulkan] [Thread:"), std::string::npos);
}

TEST_F(GpuLog, RingKeepsTheLatestInOrder) {
    logger.Initialize(LogLevel::Verbose, DriverType::Unknown);
    // One call more than the 512 slots: call1 is overwritten and call2 becomes the oldest.
    for (int i = 1; i <= 513; ++i) {
        logger.LogVulkanCall("call" + std::to_string(i), "", i);
    }
    auto names = RecordedNames();
    ASSERT_EQ(names.size(), 512u);
    EXPECT_EQ(names.front(), "call2");
    EXPECT_EQ(names.back(), "call513");
    // After 600 calls the oldest one kept is 600 - 512 + 1 = 89. The write position is by now in
    // the middle of the ring, so this checks that the snapshot starts at the oldest slot and not
    // at slot 0.
    for (int i = 514; i <= 600; ++i) {
        logger.LogVulkanCall("call" + std::to_string(i), "", i);
    }
    names = RecordedNames();
    ASSERT_EQ(names.size(), 512u);
    EXPECT_EQ(names.front(), "call89");
    EXPECT_EQ(names.back(), "call600");
    // The counter covers every accepted call, including the 88 that have left the ring.
    EXPECT_EQ(logger.GetStatistics().substr(0, 17), "Vulkan Calls: 600");
}

TEST_F(GpuLog, RingSizeIsClamped) {
    // Requests are clamped to 1..65536. They are held as long long here so that INT_MIN and
    // INT_MAX stand in the table unchanged.
    const std::vector<std::pair<long long, std::size_t>> cases = {
        {INT_MIN, 1}, {-1, 1}, {0, 1}, {1, 1}, {512, 512}, {65536, 65536}, {INT_MAX, 65536}};
    for (const auto& [requested, expected] : cases) {
        EXPECT_EQ(GPULogger::ClampRingSize(requested), expected) << requested;
    }
    // The setting is signed and unbounded: a negative value gives one entry.
    Settings::values.gpu_log_level.SetValue(Settings::GpuLogLevel::Verbose);
    Settings::values.gpu_log_ring_buffer_size.SetValue(-7);
    // The settings are read during this call, so resetting them on the next lines does not affect
    // the running logger.
    logger.InitializeFromSettings(DriverType::Unknown);
    Settings::values.gpu_log_level.SetValue(Settings::GpuLogLevel::Off);
    Settings::values.gpu_log_ring_buffer_size.SetValue(512);
    for (int i = 1; i <= 3; ++i) {
        logger.LogVulkanCall("call" + std::to_string(i), "", 0);
    }
    // With a single slot each call replaces the one before, and only the last of the three is
    // left.
    EXPECT_EQ(RecordedNames(), std::vector<std::string>{"call3"});
    // Zero is clamped to one slot here too. Since one new call fills that slot, this does not show
    // whether resizing keeps older entries.
    logger.SetRingBufferSize(0);
    logger.LogVulkanCall("again", "", 0);
    EXPECT_EQ(RecordedNames(), std::vector<std::string>{"again"});
}

TEST(GpuLogText, MemorySizes) {
    // The unit is chosen from the exact byte count before rounding, so 1048575 stays in KiB and
    // prints as 1024.00. Plain bytes have no decimals, and GiB is the largest unit: 5 << 40 bytes
    // print as 5120.00 GiB.
    const std::vector<std::pair<u64, std::string>> cases = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 KiB"},
        {1536, "1.50 KiB"},
        {1048575, "1024.00 KiB"},
        {1048576, "1.00 MiB"},
        {1073741823, "1024.00 MiB"},
        {1073741824, "1.00 GiB"},
        {5ull << 40, "5120.00 GiB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(GPULogger::FormatMemorySize(bytes), text) << bytes;
    }
}

TEST(GpuLogText, Timestamps) {
    // The input is in microseconds and the output in seconds with six decimals, padded on the left
    // to 11 characters. The width is a minimum: 98765000001 takes 12 characters and is not cut.
    EXPECT_EQ(GPULogger::FormatTimestamp(0), "   0.000000");
    EXPECT_EQ(GPULogger::FormatTimestamp(12345678), "  12.345678");
    EXPECT_EQ(GPULogger::FormatTimestamp(98765000001), "98765.000001");
}

TEST_F(GpuLog, MemoryTrackingAndStatistics) {
    logger.Initialize(LogLevel::Standard, DriverType::Unknown);
    logger.EnableMemoryTracking(true);
    // The last argument is a set of flags: bit 0 prints as Device and bit 1 as Host, so 1 is
    // device only, 2 host only and 3 both.
    logger.LogMemoryAllocation(0xabc0, 2048, 1);
    logger.LogMemoryAllocation(0xdef0, 1048576, 3);
    logger.LogMemoryAllocation(0x1230, 0, 2);
    // An address that was never reported is ignored: it changes no counter and writes no line,
    // which is why the total below is 2 deallocations and not 3.
    logger.LogMemoryDeallocation(0x9999); // never tracked
    logger.LogMemoryDeallocation(0xabc0);
    // Releasing the empty block raises the deallocation count but writes no line to the file, so
    // the expected list below has one "Deallocated" entry.
    logger.LogMemoryDeallocation(0x1230); // tracked, zero size
    // Current use is 1048576 bytes and the peak was 1048576 + 2048 = 1050624. Both round to 1.00
    // MiB, so the equal texts do not mean equal values.
    EXPECT_EQ(logger.GetStatistics(),
              "Vulkan Calls: 0, Allocations: 3, Deallocations: 2, Current Memory: 1.00 MiB, Peak "
              "Memory: 1.00 MiB");
    const auto snapshot = logger.GetCurrentSnapshot();
    EXPECT_EQ(snapshot.memory_status, "Total Allocations: 3\nCurrent Usage: 1.00 MiB\nPeak Usage: "
                                      "1.00 MiB\nActive Allocations: 1\n");
    const std::string text = LogText();
    EXPECT_EQ(LinesWith(text, "[Memory]"),
              (std::vector<std::string>{
                  "[Memory] Allocated 2.00 KiB at 0xabc0 (Device:Yes, Host:No)",
                  "[Memory] Allocated 1.00 MiB at 0xdef0 (Device:Yes, Host:Yes)",
                  "[Memory] Allocated 0 B at 0x1230 (Device:No, Host:Yes)",
                  "[Memory] Deallocated 2.00 KiB at 0xabc0"}));
    // The search includes the line break before the heading, so the block begins exactly where the
    // statistics were appended and its length can be subtracted from the whole text.
    const auto block = text.substr(text.find("\n=== GPU Logging Statistics ==="));
    const auto size_at = block.find("Log Size: ");
    ASSERT_NE(size_at, std::string::npos);
    EXPECT_EQ(block.substr(0, size_at),
              "\n=== GPU Logging Statistics ===\nTotal Vulkan Calls: 0\nTotal Memory Allocations: "
              "3\nTotal Memory Deallocations: 2\nPeak Memory Usage: 1.00 MiB\nCurrent Memory "
              "Usage: 1.00 MiB\n");
    // The size is the file's length before the statistics were written.
    const u64 logged_size = std::stoull(block.substr(size_at + 10));
    EXPECT_EQ(logged_size, text.size() - block.size());
    EXPECT_TRUE(block.ends_with(" bytes\n==============================\n"));
}

TEST_F(GpuLog, EventLinesByLevel) {
    // Level and call tracking are independent switches, and the cases below combine them.
    struct Case {
        LogLevel level;
        bool call_tracking;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> events = {
        "[RenderPass] Begin: rp", "[RenderPass] End", "[Pipeline] Bind Compute pipeline: cp",
        "[Image] copy: 4x4", "[Clear] color"};
    const std::vector<std::string> verbose_only = {"[Shader] Compiled: vs (spirv)",
                                                   "[Descriptor] Bind: set0", "[Barrier] b"};
    std::vector<std::string> all = events;
    // The list is built in the order of the Log calls further down. The shader line goes first;
    // the descriptor and barrier lines then go in at index 4, after the pipeline bind and before
    // the image copy.
    all.insert(all.begin(), verbose_only[0]);
    all.insert(all.begin() + 4, verbose_only.begin() + 1, verbose_only.end());
    // At Standard the event lines depend on call tracking and vanish without it. At Verbose all
    // eight are written even with tracking off.
    const std::vector<Case> cases = {
        {LogLevel::Standard, true, events},
        {LogLevel::Standard, false, {}},
        {LogLevel::Verbose, false, all},
        // A level outside the enumeration is not "Verbose or above".
        {static_cast<LogLevel>(9), true, events},
    };
    for (const Case& c : cases) {
        // Each case writes to the same file name, and starting a new logger moves the previous
        // file away, so the text holds only this case's lines. The fixture's own logger stays
        // uninitialised and does not touch the file.
        GPULogger local;
        local.Initialize(c.level, DriverType::Unknown);
        local.EnableVulkanCallTracking(c.call_tracking);
        local.LogShaderCompilation("vs", "spirv");
        local.LogRenderPassBegin("rp");
        local.LogRenderPassEnd();
        local.LogPipelineBind(true, "cp");
        local.LogDescriptorSetBind("set0");
        local.LogPipelineBarrier("b");
        local.LogImageOperation("copy", "4x4");
        local.LogClearOperation("color");
        local.Shutdown();
        const std::string text = ReadFile(data_home.LogDir() / "zunt_gpu.log");
        std::vector<std::string> lines;
        // The marker "] [" matches a time stamp followed by a tag, which leaves out the header and
        // the statistics block.
        for (const std::string& line : LinesWith(text, "] [")) {
            if (!line.starts_with("[Vulkan]")) {
                lines.push_back(line);
            }
        }
        EXPECT_EQ(lines, c.expected) << static_cast<int>(c.level) << c.call_tracking;
    }
}

TEST_F(GpuLog, ExtensionsStateAndDriverText) {
    logger.Initialize(LogLevel::Standard, DriverType::Unknown);
    logger.LogExtensionUsage("VK_EXT_x", "draw");
    logger.LogExtensionUsage("VK_EXT_x", "draw again"); // not at Standard
    logger.LogPipelineStateChange("state A");
    logger.LogDriverDebugInfo("driver text"); // stored, not written: switch off
    auto snapshot = logger.GetCurrentSnapshot();
    EXPECT_EQ(snapshot.pipeline_state, "state A");
    EXPECT_EQ(snapshot.driver_debug_info, "driver text");
    // From Verbose on, repeated uses of a known extension are written as well. The third use
    // therefore gets a "used in" line, while the second, reported at Standard, left none.
    logger.SetLogLevel(LogLevel::Verbose);
    logger.EnableDriverDebugInfo(true);
    logger.LogExtensionUsage("VK_EXT_x", "third");
    logger.LogDriverDebugInfo("driver text 2");
    EXPECT_EQ(VkBench::LinesContaining("[GPU Logging] First use of extension VK_EXT_x in draw")
                  .size(),
              1u);
    const std::string text = LogText();
    EXPECT_EQ(LinesWith(text, "[Extension]"),
              (std::vector<std::string>{"[Extension] First use of VK_EXT_x in draw",
                                        "[Extension] VK_EXT_x used in third"}));
    EXPECT_EQ(LinesWith(text, "[Driver]"), std::vector<std::string>{"[Driver] driver text 2"});
    // The state change is kept only for the snapshot; at Standard it writes no line to the file.
    EXPECT_TRUE(LinesWith(text, "[Pipeline] State change").empty());
}

TEST_F(GpuLog, SnapshotOfUnusedLogger) {
    // A logger that was never initialised still returns a usable snapshot with placeholder texts.
    // Crash dumps print the same driver placeholder.
    const auto snapshot = logger.GetCurrentSnapshot();
    EXPECT_TRUE(snapshot.recent_calls.empty());
    EXPECT_EQ(snapshot.pipeline_state, "No pipeline state logged yet");
    EXPECT_EQ(snapshot.driver_debug_info, "No driver debug info logged yet");
    EXPECT_EQ(snapshot.driver_type, DriverType::Unknown);
}

TEST_F(GpuLog, ManyThreadsCountEveryCall) {
    logger.Initialize(LogLevel::Verbose, DriverType::Unknown);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 20000; ++i) {
                logger.LogVulkanCall("vkCmdDraw", "", 0);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // 8 threads times 20000 calls make 160000, and a lost counter update would show as a smaller
    // number.
    EXPECT_EQ(logger.GetStatistics().substr(0, 20), "Vulkan Calls: 160000");
    // The ring holds far fewer calls, so only the file can prove that each one was written. Two
    // lines mixed together would break the searched text and lower the count.
    EXPECT_EQ(LinesWith(LogText(), "vkCmdDraw()").size(), 160000u);
}

} // namespace
