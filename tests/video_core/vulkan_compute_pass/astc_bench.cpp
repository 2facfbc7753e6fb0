// 64 ASTC 6x6 textures of 1024 x 1024 through the GPU decoder pass (on
// lavapipe) against astcenc -dl decoding the same blocks 64 times, and the
// CPU decoder of the texture cache. Not run by ctest: the figures come from
// a build without sanitizers and go in docs/vulkan.md.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "compute_pass_fixture.h"
#include "video_core/renderer_vulkan/vk_compute_pass.h"
#include "video_core/textures/astc.h"
#include "video_core/textures/decoders.h"

namespace VkBench {
namespace AstcBench {

constexpr u32 SIZE = 1024;
constexpr u32 TEXTURES = 64;
constexpr u32 BLOCK = 6;

using Clock = std::chrono::steady_clock;

// The steady clock never steps back, so a change of the system time during a run can't distort a
// figure.
double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The process id in the directory name keeps runs at the same time apart. SetUp creates the
// directory, the test keeps its PNG, ASTC and KTX files there, and TearDown removes the whole
// tree.
class AstcBenchmark : public ComputePassTest {
protected:
    void SetUp() override {
        ComputePassTest::SetUp();
        MakeRuntime();
        directory = std::filesystem::temp_directory_path() /
                    ("astc_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(directory);
    }
    void TearDown() override {
        std::filesystem::remove_all(directory);
        ComputePassTest::TearDown();
    }
    std::string Path(const char* name) const {
        return (directory / name).string();
    }
    std::filesystem::path directory;
};

TEST_F(AstcBenchmark, SixtyFourTexturesOf1024Squared) {
    // Smooth gradients with noise: every block goes through the full decode.
    std::mt19937 random{64};
    // The generator has a fixed seed, so the texels are the same on each run and figures can be
    // compared.
    std::vector<u8> rgba(std::size_t{SIZE} * SIZE * 4);
    for (u32 y = 0; y < SIZE; ++y) {
        for (u32 x = 0; x < SIZE; ++x) {
            u8* const texel = &rgba[4 * (std::size_t{y} * SIZE + x)];
            // The sum may pass 255 and wraps in the cast: x = 1023 with noise 15 gives 255 + 15 =
            // 270, stored as 14.
            texel[0] = static_cast<u8>(x / 4 + (random() & 15));
            texel[1] = static_cast<u8>(y / 4);
            texel[2] = static_cast<u8>((x ^ y) + (random() & 7));
            // Alpha falls from 255 at the top left to 0 at the bottom right, where x + y = 2046
            // and 2046 / 8 = 255, so the subtraction can't go below zero.
            texel[3] = static_cast<u8>(255 - (x + y) / 8);
        }
    }
    ASSERT_NE(stbi_write_png(Path("in.png").c_str(), SIZE, SIZE, 4, rgba.data(), SIZE * 4), 0);
    // This holds the shell redirections too, so it has to come last in each command line.
    const std::string quiet = " -silent > /dev/null 2>&1";
    ASSERT_EQ(std::system((std::string(ASTCENC) + " -cl " + Path("in.png") + " " + Path("t.astc") +
                           " 6x6 -fast" + quiet)
                              .c_str()),
              0);
    std::ifstream file(Path("t.astc"), std::ios::binary);
    const std::vector<u8> bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
    // An .astc file starts with a 16-byte header and the blocks follow. The span points into
    // bytes, which therefore has to outlive the uploads and the CPU decode below.
    const std::span<const u8> blocks = std::span<const u8>(bytes).subspan(16);
    // Rounded up so that the edge texels get a block: (1024 + 5) / 6 = 171, which covers 1026
    // texels. The image is square, so the same count serves as the height in blocks.
    const u32 blocks_wide = (SIZE + BLOCK - 1) / BLOCK;

    // The pass: guest data uploaded before the clock starts, one Assemble
    // (which waits for the GPU) per texture.
    const auto info = MakeInfo(ZirerOvod::Surface::PixelFormat::ASTC_2D_6X6_UNORM,
                               VideoCommon::ImageType::e2D, SIZE, SIZE);
    Vulkan::ASTCDecoderPass pass(*device, *scheduler, *descriptor_pool, *staging_pool,
                                 *update_queue, *allocator);
    std::vector<std::unique_ptr<Vulkan::Image>> images;
    std::vector<Vulkan::StagingBufferRef> maps;
    const auto swizzles = VideoCommon::FullUploadSwizzles(info);
    for (u32 i = 0; i < TEXTURES; ++i) {
        images.push_back(std::make_unique<Vulkan::Image>(*runtime, info, 0, 0));
        std::vector<u8> guest(images.back()->guest_size_bytes);
        // Sizes are given in 16-byte blocks, not texels. The block height comes from the same
        // swizzle parameters that Assemble gets; with another value the pass would look for blocks
        // in the wrong places.
        Tegra::Texture::SwizzleTexture(guest, blocks, 16, blocks_wide, blocks_wide, 1,
                                       swizzles[0].block.height, 0, 0);
        // UploadBytes copies the data into staging memory, so guest may go away at the end of the
        // iteration.
        maps.push_back(UploadBytes(guest));
    }
    // Work still queued from the setup is finished here, or it would count towards the time of the
    // pass.
    scheduler->Finish();
    const auto gpu_start = Clock::now();
    for (u32 i = 0; i < TEXTURES; ++i) {
        pass.Assemble(*images[i], maps[i], std::span(swizzles.data(), swizzles.size()));
    }
    const double gpu_seconds = Seconds(gpu_start);

    // This time covers starting a process, reading the file, decoding and writing the KTX, 64
    // times over. The same output file is written each time.
    const auto astcenc_start = Clock::now();
    for (u32 i = 0; i < TEXTURES; ++i) {
        ASSERT_EQ(std::system((std::string(ASTCENC) + " -dl " + Path("t.astc") + " " +
                               Path("out.ktx") + quiet)
                                  .c_str()),
                  0);
    }
    const double astcenc_seconds = Seconds(astcenc_start);

    // Allocated before the clock starts and reused for each decode, so the CPU figure covers
    // neither allocation nor file access.
    std::vector<u8> output(std::size_t{SIZE} * SIZE * 4);
    const auto cpu_start = Clock::now();
    for (u32 i = 0; i < TEXTURES; ++i) {
        Tegra::Texture::ASTC::Decompress(blocks, SIZE, SIZE, 1, BLOCK, BLOCK, output);
    }
    const double cpu_seconds = Seconds(cpu_start);

    // Starting from a double keeps the whole product in floating point: 64 * 1024 * 1024 / 1e6 is
    // about 67.1.
    const double megatexels = double{TEXTURES} * SIZE * SIZE / 1e6;
    std::printf("64 ASTC 6x6 textures of 1024x1024 (%.0f Mtexels):\n", megatexels);
    std::printf("  ASTCDecoderPass on lavapipe: %.2f s (%.1f Mtexel/s)\n", gpu_seconds,
                megatexels / gpu_seconds);
    std::printf("  astcenc -dl, one process per texture (KTX out): %.2f s (%.1f Mtexel/s)\n",
                astcenc_seconds, megatexels / astcenc_seconds);
    std::printf("  CPU decoder (ImageTranscode pool): %.2f s (%.1f Mtexel/s)\n", cpu_seconds,
                megatexels / cpu_seconds);
}

} // namespace AstcBench
} // namespace VkBench
