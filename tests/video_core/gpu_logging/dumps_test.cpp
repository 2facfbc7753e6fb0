// Crash dumps and SPIR-V dumps, with glslangValidator and spirv-val as the
// outside oracles for the SPIR-V file.
#include <algorithm>
#include <cstdlib>
#include <cstring>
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

// Drives the logger and the shader dump function, then reads back the files they leave on disk and
// compares them with expected text or bytes. Each test first makes a ScopedDataHome and finds its
// files through that object's folders. The captured log lines are shared across tests, so a test
// clears them just before the step whose messages it counts. RunCommand brings in outside tools,
// whose exit status decides whether the SPIR-V is accepted.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file{path, std::ios::binary};
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Directory iteration has no defined order, so the paths are sorted to make indexing and
// comparison repeatable. A folder that does not exist makes the iterator throw, which fails the
// test instead of giving an empty list.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        files.push_back(entry.path());
    }
    std::ranges::sort(files);
    return files;
}

TEST(CrashDump, SectionsInOrder) {
    VkBench::ScopedDataHome data_home;
    GPULogger logger;
    // Verbose is needed for the expected text: at Errors or Standard the vkQueueSubmit call would
    // be filtered out and the dump would list one call, not two.
    logger.Initialize(LogLevel::Verbose, DriverType::Qualcomm);
    logger.EnableMemoryTracking(true);
    logger.LogVulkanCall("vkCreateImage", "1024x1024", 0);
    logger.LogVulkanCall("vkQueueSubmit", "1 batch", -4);
    logger.LogMemoryAllocation(0x40, 4096, 1);
    logger.LogPipelineStateChange("blend on");
    VkBench::ClearCapturedLines();
    logger.DumpStateToFile("device lost");

    const auto dumps = FilesIn(data_home.LogDir() / "gpu_crashes");
    // This has to be an ASSERT, because the lines below index dumps[0].
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_TRUE(dumps[0].filename().string().starts_with("crash_"));
    EXPECT_EQ(dumps[0].extension(), ".gpu-dump");
    const std::string text = ReadFile(dumps[0]);
    // Time stamps vary: compare the text with them cut out.
    std::string stable;
    std::istringstream lines{text};
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Timestamp: ")) {
            line = "Timestamp: T";
        } else if (line.starts_with("[")) {
            // Two cuts are made in turn: "[  1.5] [Thread:42] f()" becomes "[T] [Thread:42] f()"
            // and then "[T] [Thread:N] f()". The second search for ']' starts at the thread tag,
            // otherwise it would stop at the bracket of "[T]". A bracketed line without a thread
            // tag would come out doubled and fail the comparison.
            line = "[T]" + line.substr(line.find(']') + 1);
            line = line.substr(0, line.find("[Thread:")) + "[Thread:N]" +
                   line.substr(line.find(']', line.find("[Thread:")) + 1);
        }
        // getline drops the line break, so one is put back for every line. A missing break at the
        // very end of the dump would therefore go unnoticed.
        stable += line + "\n";
    }
    EXPECT_EQ(stable, "=== GPU CRASH DUMP ===\n"
                      "Timestamp: T\n"
                      "Reason: device lost\n"
                      "Driver: Qualcomm Proprietary\n"
                      "\n"
                      "=== RECENT VULKAN API CALLS (Last 2) ===\n"
                      "[T] [Thread:N] vkCreateImage(1024x1024) -> 0\n"
                      "[T] [Thread:N] vkQueueSubmit(1 batch) -> -4\n"
                      "\n"
                      "=== MEMORY STATUS ===\n"
                      "Total Allocations: 1\n"
                      "Current Usage: 4.00 KiB\n"
                      "Peak Usage: 4.00 KiB\n"
                      "Active Allocations: 1\n"
                      "\n"
                      "=== PIPELINE STATE ===\n"
                      "blend on\n"
                      "=== DRIVER DEBUG INFO ===\n"
                      "No driver debug info logged yet\n");
    const auto lines_logged = VkBench::LinesContaining("[GPU Logging] Crash dump written to: ");
    ASSERT_EQ(lines_logged.size(), 1u);
    EXPECT_EQ(lines_logged[0].level, Common::Log::Level::Critical);
    EXPECT_NE(lines_logged[0].message.find(dumps[0].string()), std::string::npos);
}

TEST(CrashDump, DumpsInOneSecondAreAllKept) {
    VkBench::ScopedDataHome data_home;
    GPULogger logger; // not initialised: dumps still work
    // The three dumps follow one another at once, so their names cannot depend on a time in whole
    // seconds alone without overwriting each other.
    for (int i = 0; i < 3; ++i) {
        logger.DumpStateToFile("reason " + std::to_string(i));
    }
    const auto dumps = FilesIn(data_home.LogDir() / "gpu_crashes");
    ASSERT_EQ(dumps.size(), 3u);
    std::vector<std::string> reasons;
    for (const auto& dump : dumps) {
        const std::string text = ReadFile(dump);
        // Sixteen characters cover "Reason: " (8) and "reason 0" (8), which leaves out the rest of
        // the dump.
        reasons.push_back(text.substr(text.find("Reason: "), 16));
    }
    // The files come back sorted by name, which need not be the order they were written in, so the
    // reasons are sorted before the comparison.
    std::ranges::sort(reasons);
    EXPECT_EQ(reasons, (std::vector<std::string>{"Reason: reason 0", "Reason: reason 1",
                                                 "Reason: reason 2"}));
}

TEST(CrashDump, UnwritableFolderLogsAnError) {
    VkBench::ScopedDataHome data_home;
    // The temporary stream closes at the end of the statement, so the file exists before the
    // logger runs. A plain file under the folder's name blocks creation for every user, whereas
    // removed write permission would not stop root.
    std::ofstream{data_home.LogDir() / "gpu_crashes"} << "a file, not a folder";
    VkBench::ClearCapturedLines();
    GPULogger logger;
    logger.DumpStateToFile("x");
    const auto errors = VkBench::LinesContaining("[GPU Logging] Failed to create crash dump file");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].level, Common::Log::Level::Error);
}

// The string goes through the shell, so redirections work but a path with spaces would be split.
// The returned status is encoded by the platform, so callers compare it only with 0.
int RunCommand(const std::string& command) {
    return std::system(command.c_str());
}

TEST(SpirvDump, EqualsTheCompilerOutputAndValidates) {
    VkBench::ScopedDataHome data_home;
    const auto source = data_home.Root() / "shader.frag";
    const auto reference = data_home.Root() / "reference.spv";
    // The unnamed stream is flushed and closed at the end of this statement, before the validator
    // opens the file.
    std::ofstream{source} << "#version 450\nlayout(location = 0) out vec4 color;\n"
                             "void main() { color = vec4(0.25, 0.5, 0.75, 1.0); }\n";
    ASSERT_EQ(RunCommand(std::string(GLSLANG_VALIDATOR) + " -V -o " + reference.string() + " " +
                  source.string() + " > /dev/null"),
              0);
    const std::string bytes = ReadFile(reference);
    // SPIR-V is a sequence of 32-bit words. Without this check the division below would silently
    // drop up to three trailing bytes.
    ASSERT_EQ(bytes.size() % 4, 0u);
    std::vector<u32> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());

    // The program ID gives the first half of the file name and the first argument of the dump call
    // the second, both padded to 16 hex digits: 0x1234 becomes 0000000000001234.
    Settings::SetCurrentProgramID(0x0100abcd00001000ull);
    GPU::Logging::DumpSpirvShader(0x1234, words);
    GPU::Logging::DumpSpirvShader(0x1234, words); // the same file again
    const auto dumped = data_home.DumpDir() / "0100abcd00001000_0000000000001234.spv";
    ASSERT_TRUE(std::filesystem::exists(dumped));
    EXPECT_EQ(FilesIn(data_home.DumpDir()).size(), 1u);
    EXPECT_EQ(ReadFile(dumped), bytes);
    EXPECT_EQ(RunCommand(std::string(SPIRV_VAL) + " " + dumped.string()), 0);

    VkBench::ClearCapturedLines();
    // An empty module must leave no trace: the file count stays at one and nothing is logged.
    GPU::Logging::DumpSpirvShader(0x5678, {});
    EXPECT_EQ(FilesIn(data_home.DumpDir()).size(), 1u);
    EXPECT_TRUE(VkBench::CapturedLines().empty());
}

} // namespace
