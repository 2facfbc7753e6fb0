// The shared "ImageTranscode" pool: its size, its thread names, an empty
// pool, and two threads transcoding on it at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "video_core/textures/astc.h"
#include "video_core/textures/bcn.h"
#include "video_core/textures/workers.h"

namespace {

using namespace Tegra::Texture;

TEST(TranscodeWorkers, HalfTheHardwareThreadsAtLeastOne) {
    // Each pair is the hardware thread count and the expected pool size: half, rounded down, but
    // at least one. Zero matters because hardware_concurrency() may return it when the count is
    // unknown.
    const unsigned cases[][2] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {7, 3}, {8, 4}, {16, 8}};
    for (const auto& c : cases) {
        EXPECT_EQ(TranscodeWorkerCount(c[0]), c[1]) << c[0];
    }
}

// The pool is requested first so that its threads exist when ps looks. The name has 14 characters,
// within Linux's limit of 15 for thread names, so it is listed untruncated.
TEST(TranscodeWorkers, PsListsOneImageTranscodeThreadPerWorker) {
    (void)GetThreadWorkers();
    // -L lists threads instead of processes, and the = after comm drops the header line.
    const std::string command = "ps -L -o comm= -p " + std::to_string(::getpid());
    FILE* const ps = ::popen(command.c_str(), "r");
    ASSERT_NE(ps, nullptr);
    unsigned named = 0;
    char line[64];
    while (std::fgets(line, sizeof(line), ps) != nullptr) {
        // fgets keeps the newline, so it is part of the exact match.
        named += std::string(line) == "ImageTranscode\n" ? 1 : 0;
    }
    ::pclose(ps);
    EXPECT_EQ(named, TranscodeWorkerCount(std::thread::hardware_concurrency()));
}

// With no thread to take the job, it must stay unrun, and waiting must return instead of blocking
// forever on it.
TEST(TranscodeWorkers, PoolWithoutWorkersReturnsAtOnce) {
    Common::ThreadWorker pool{0, "Empty"};
    bool ran = false;
    pool.QueueWork([&ran] { ran = true; });
    pool.WaitForRequests();
    EXPECT_FALSE(ran);
}

TEST(TranscodeWorkers, TwoThreadsTranscodingAtOnceBothFinish) {
    // A solid void-extent ASTC image and an opaque RGBA image, each
    // transcoded on its own thread, repeatedly; both results are whole.
    std::array<u8, 16> block{0xFC, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                             0x00, 0x40, 0x00, 0x80, 0x00, 0xC0, 0x00, 0xFF};
    std::vector<u8> astc;
    for (int i = 0; i < 16 * 16; ++i) {
        astc.insert(astc.end(), block.begin(), block.end());
    }
    const std::vector<u8> rgba(64 * 64 * 4, 200);
    std::vector<u8> decoded(64 * 64 * 4);
    // 64x64 texels make 16 * 16 blocks of 8 bytes.
    std::vector<u8> encoded(16 * 16 * 8);
    std::thread decoder([&] {
        for (int i = 0; i < 20; ++i) {
            ASTC::Decompress(astc, 64, 64, 1, 4, 4, decoded);
        }
    });
    std::thread encoder([&] {
        for (int i = 0; i < 20; ++i) {
            BCN::CompressBC1(rgba, 64, 64, 1, encoded);
        }
    });
    // Both joins come before the checks, so the buffers are no longer being written when read.
    decoder.join();
    encoder.join();
    for (std::size_t i = 0; i < decoded.size(); i += 4) {
        ASSERT_EQ(decoded[i], 0x40);
        ASSERT_EQ(decoded[i + 3], 0xFF);
    }
    for (std::size_t i = 0; i < encoded.size(); i += 8) {
        // The source is one colour, so each block must start with the same 16-bit endpoint,
        // assembled low byte first. The second block serves as the reference, which also puts
        // block 0 to the test.
        ASSERT_EQ(encoded[i] | (encoded[i + 1] << 8), encoded[8] | (encoded[9] << 8));
    }
}

} // namespace
