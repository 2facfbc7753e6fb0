/*
 * Works out the data root afresh on each call and returns the log or dump folder below it; the
 * paths are only put together here, so a writer has to create the folders itself.
 */
#include <cstdlib>
#include <system_error>

#include "video_core/host_paths.h"

namespace VideoCore::HostPaths {

namespace {

std::filesystem::path DataRoot() {
    std::error_code ec;
    if (std::filesystem::is_directory("user", ec)) {
        return std::filesystem::current_path(ec) / "user";
    }
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        return std::filesystem::path{xdg} / "zunt";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path{home ? home : "."} / ".local" / "share" / "zunt";
}

} // Anonymous namespace

std::filesystem::path LogDir() {
    return DataRoot() / "log";
}

std::filesystem::path DumpDir() {
    return DataRoot() / "dump";
}

} // namespace VideoCore::HostPaths
