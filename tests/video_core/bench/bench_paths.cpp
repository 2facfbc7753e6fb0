#include "bench_loader.h"
#include "interposer.h"

namespace VkBench {

const char* BenchLoaderPath() {
    return ZUNT_VK_BENCH_LOADER;
}

} // namespace VkBench

namespace {

// Before any test runs: the loader sees lavapipe alone, so no test picks
// another driver of the machine.
[[maybe_unused]] const bool g_lavapipe_only = [] {
    if (!VkBench::LavapipeManifest().empty()) {
        VkBench::UseLavapipeOnly();
    }
    return true;
}();

} // Anonymous namespace

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "common/fs/fs_paths.h"
#include "data_home.h"

namespace VkBench {

ScopedDataHome::ScopedDataHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zunt-vk-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    root = pattern;
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    // The table is computed once per process: point it here explicitly.
    std::filesystem::create_directories(LogDir());
    std::filesystem::create_directories(DumpDir());
    Common::FS::SetZuntPath(Common::FS::ZuntPath::LogDir, LogDir());
    Common::FS::SetZuntPath(Common::FS::ZuntPath::DumpDir, DumpDir());
}

ScopedDataHome::~ScopedDataHome() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

} // namespace VkBench
