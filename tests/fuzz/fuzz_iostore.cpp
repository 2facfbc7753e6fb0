// The IoStore reader over arbitrary bytes: the first four bytes
// (little-endian) give the table's length, the table follows and the rest
// is its payload file. Both are written to a folder of this process, the
// table is read and its first 64 chunks assembled (longer runs only repeat
// the same code at a lower rate). A table is refused when its chunks come
// to more than kOutputRatio times its two files, so what is assembled stays
// within that of the input: more stops the run (and scripts/fuzz.sh limits
// each allocation to the same bound of the longest input).
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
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

constexpr size_t kChunksRead = 64;

std::string Folder() {
    static const std::string folder = [] {
        const std::filesystem::path path =
            TempFolder() / ("fuzz_iostore_" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path.string();
    }();
    // Removed when the run ends.
    static const struct Cleanup {
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } cleanup;
    return folder;
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const size_t toc_size = (data[0] | (size_t{data[1]} << 8) | (size_t{data[2]} << 16) |
                             (size_t{data[3]} << 24)) % (size - 3);
    const std::string stem = Folder() + "/c";
    Write(stem + ".utoc", data + 4, toc_size);
    Write(stem + ".ucas", data + 4 + toc_size, size - 4 - toc_size);
    rt::seed::Container container;
    std::string error;
    if (!rt::seed::ReadToc(stem + ".utoc", container, &error)) return 0;
    rt::seed::ChunkReader reader(container);
    std::atomic<uint64_t> loaded{0};
    rt::seed::Bytes bytes;
    uint64_t assembled = 0;
    for (size_t i = 0; i < container.chunks.size() && i < kChunksRead; ++i) {
        if (!rt::seed::ReadChunk(reader, i, bytes, loaded).empty()) continue;
        (void)rt::seed::ChunkHashMatches(container.chunks[i], bytes);
        assembled += bytes.size();
    }
    if (assembled > rt::seed::kOutputRatio * (size - 4)) std::abort();
    return 0;
}
