// The CPU transcoders against named references, in one run:
//   ASTC 6x6 decode of 2048 x 2048 texels on the whole "ImageTranscode"
//   pool against astcenc -dl with the same number of threads (astcenc's own
//   "Decoding time", which leaves out its file input and output);
//   BC1 encode of 2048 x 2048 texels on the pool against a plain loop over
//   stb_compress_dxt_block on one thread.
// Prints the median of five runs of each, in milliseconds.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <stb_dxt.h>
#include <stb_image_write.h>

#include "video_core/textures/astc.h"
#include "video_core/textures/bcn.h"
#include "video_core/textures/workers.h"

namespace {

constexpr u32 kSize = 2048;

// Times five calls with a monotonic clock, sorts them and returns the middle one, so up to two
// slow outliers do not move the result: 9, 5, 6, 5, 7 gives 6. There is no warm-up call; the first
// run counts like the others.
double MedianMs(const std::function<void()>& run) {
    std::array<double, 5> times{};
    for (double& time : times) {
        const auto start = std::chrono::steady_clock::now();
        run();
        time = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    std::sort(times.begin(), times.end());
    return times[2];
}

// The fixed seed gives the same image on each run, so timings are comparable. Noise in red keeps
// blocks from being flat, and alpha stays 255, so the image is fully opaque.
std::vector<u8> TestImage() {
    std::mt19937 random{2048};
    std::vector<u8> rgba(std::size_t{kSize} * kSize * 4);
    for (u32 y = 0; y < kSize; ++y) {
        for (u32 x = 0; x < kSize; ++x) {
            u8* const texel = &rgba[4 * (std::size_t{y} * kSize + x)];
            // The sum may pass 255 and wraps in the cast: x = 2047 with noise 15 gives 255 + 15 =
            // 270, stored as 14.
            texel[0] = static_cast<u8>(x / 8 + (random() & 15));
            texel[1] = static_cast<u8>(y / 8);
            texel[2] = static_cast<u8>((x ^ y) / 4);
            texel[3] = 255;
        }
    }
    return rgba;
}

// astcenc's "Decoding time" in milliseconds, from its statistics output.
double AstcencDecodingMs(const std::string& arguments, const std::filesystem::path& log) {
    // Both output streams go to the log, which the shell truncates on each call, so a line from an
    // earlier run cannot be read again.
    const std::string command = std::string(ASTCENC) + " " + arguments + " > " + log.string() + " 2>&1";
    if (std::system(command.c_str()) != 0) {
        // -1.0 stands for no measurement, here for a failed command and below for a log without
        // the timing line.
        return -1.0;
    }
    std::ifstream file(log);
    std::string line;
    while (std::getline(file, line)) {
        const auto at = line.find("Decoding time:");
        if (at != std::string::npos) {
            // 14 is the length of "Decoding time:". strtod skips the blanks after it and stops at
            // the first character that is not part of the number, so 0.0125 seconds becomes 12.5
            // ms.
            return std::strtod(line.c_str() + at + 14, nullptr) * 1000.0;
        }
    }
    return -1.0;
}

} // namespace

int main() {
    using namespace Tegra::Texture;
    // The same count is passed to astcenc with -j, so both decoders get equal parallelism.
    const unsigned threads = TranscodeWorkerCount(std::thread::hardware_concurrency());
    // The process id keeps the files of simultaneous runs apart.
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("transcode_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    const std::vector<u8> image = TestImage();
    const std::string png = (directory / "in.png").string();
    const std::string astc = (directory / "t.astc").string();
    stbi_write_png(png.c_str(), kSize, kSize, 4, image.data(), kSize * 4);
    if (std::system((std::string(ASTCENC) + " -cl " + png + " " + astc + " 6x6 -fast -silent").c_str()) != 0) {
        std::fprintf(stderr, "astcenc failed\n");
        return 1;
    }
    std::ifstream file(astc, std::ios::binary);
    // The extra parentheses around the first iterator stop this from being parsed as a function
    // declaration.
    const std::vector<u8> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Skips the 16-byte header of the .astc file, leaving only blocks. At 6x6, 2048 texels need
    // 342 blocks a side, so 342 * 342 * 16 bytes follow. The span points into bytes, which must
    // stay alive while decoding.
    const std::span<const u8> blocks = std::span<const u8>(bytes).subspan(16);
    std::vector<u8> decoded(std::size_t{kSize} * kSize * 4);

    const double ours_astc = MedianMs([&] { ASTC::Decompress(blocks, kSize, kSize, 1, 6, 6, decoded); });
    std::array<double, 5> astcenc_runs{};
    for (double& run : astcenc_runs) {
        run = AstcencDecodingMs("-dl " + astc + " " + (directory / "out.png").string() + " -j " +
                                  std::to_string(threads),
                              directory / "astcenc.log");
    }
    std::sort(astcenc_runs.begin(), astcenc_runs.end());

    // BC1 stores each 4x4 block in 8 bytes: 512 * 512 * 8 is 2 MiB.
    std::vector<u8> bc1(std::size_t{kSize / 4} * (kSize / 4) * 8);
    const double ours_bc1 = MedianMs([&] { BCN::CompressBC1(image, kSize, kSize, 1, bc1); });
    const double plain_bc1 = MedianMs([&] {
        std::array<u8, 64> texels{};
        for (u32 by = 0; by < kSize / 4; ++by) {
            for (u32 bx = 0; bx < kSize / 4; ++bx) {
                for (u32 row = 0; row < 4; ++row) {
                    // The encoder takes 16 contiguous texels, so four 16-byte pieces are gathered
                    // from rows a full image width apart. For by = 0, bx = 1, row = 1 the source
                    // starts at byte 4 * (2048 + 4) = 8208 and lands at texels[16].
                    std::copy_n(&image[4 * ((std::size_t{by} * 4 + row) * kSize + bx * 4)], 16, &texels[16 * row]);
                }
                // The first 0 leaves out the alpha block, so 8 bytes are written, matching the
                // stride of bc1.
                stb_compress_dxt_block(&bc1[8 * (std::size_t{by} * (kSize / 4) + bx)], texels.data(), 0, 0);
            }
        }
    });
    // Only after the last astcenc run, since each one reads t.astc from this directory.
    std::filesystem::remove_all(directory);

    std::printf("threads %u (pool and astcenc -j)\n", threads);
    std::printf("ASTC 6x6 decode 2048x2048: ours %.1f ms, astcenc -dl %.1f ms\n", ours_astc, astcenc_runs[2]);
    std::printf("BC1 encode 2048x2048: ours on the pool %.1f ms, stb_compress_dxt_block loop %.1f ms\n", ours_bc1,
                plain_bc1);
    return 0;
}
