// The pak reader over arbitrary bytes, written to a file of this process:
// the global shader cache and a short name are looked up in it. A file
// found may decode to at most kOutputRatio times the container: more
// stops the run (and scripts/fuzz.sh limits each allocation to the same
// bound of the longest input).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "seed/extract.h"

namespace {

// Memory-backed when the system has it: rewriting a file on disk each input
// waits for the disk.
std::filesystem::path TempFolder() {
    std::error_code error;
    return std::filesystem::is_directory("/dev/shm", error) ? std::filesystem::path("/dev/shm")
                                                            : std::filesystem::temp_directory_path();
}

std::string Path() {
    static const std::string path =
        (TempFolder() / ("fuzz_pak_" + std::to_string(getpid()) + ".pak")).string();
    // Removed when the run ends.
    static const struct Cleanup {
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } cleanup;
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ofstream(Path(), std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                    static_cast<std::streamsize>(size));
    for (const char* name : {"GlobalShaderCache-SF_GLSL_SWITCH.bin", "Base.ini"}) {
        rt::seed::Bytes out;
        std::string error;
        (void)rt::seed::PakFile(Path(), name, out, &error);
        if (out.size() > rt::seed::kOutputRatio * size) std::abort();
    }
    return 0;
}
