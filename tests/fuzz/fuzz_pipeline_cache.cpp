// The pipeline cache file reader over arbitrary files. Whatever the bytes,
// the reader must not crash or read out of bounds, and the file it leaves
// is either gone or a prefix of the input that ends where a record ended.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "video_core/shader_environment.h"

namespace {

constexpr std::size_t kHeaderBytes = 12;

const std::filesystem::path& CachePath() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("fuzz_pipeline_cache_" + std::to_string(::getpid()) + ".bin");
    return path;
}

template <std::size_t KeyBytes>
void ReadKey(std::ifstream& file, std::vector<std::streamoff>& boundaries) {
    char key[KeyBytes];
    file.read(key, KeyBytes);
    boundaries.push_back(file.tellg());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path& path = CachePath();
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::vector<std::streamoff> boundaries{static_cast<std::streamoff>(kHeaderBytes),
                                           static_cast<std::streamoff>(size)};
    VideoCommon::LoadPipelines(
        {}, path, 18,
        [&](std::ifstream& file, VideoCommon::FileEnvironment) { ReadKey<24>(file, boundaries); },
        [&](std::ifstream& file, std::vector<VideoCommon::FileEnvironment>) { ReadKey<1056>(file, boundaries); });

    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        return 0;
    }
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> left{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    file.close();
    std::filesystem::remove(path, error);
    if (left.size() > size || !std::equal(left.begin(), left.end(), reinterpret_cast<const char*>(data))) {
        __builtin_trap(); // not a prefix of the input
    }
    if (std::ranges::find(boundaries, static_cast<std::streamoff>(left.size())) == boundaries.end()) {
        __builtin_trap(); // cut inside a record
    }
    return 0;
}
