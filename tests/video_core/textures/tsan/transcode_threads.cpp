// The "ImageTranscode" pool under ThreadSanitizer: two threads decode ASTC
// and encode BC1/BC3 on the shared pool at the same time, repeatedly, and
// both results come out whole. Any report fails the run (halt_on_error);
// the exit code is 1 for a wrong result and 0 otherwise.
#include <array>
#include <cstdio>
#include <thread>
#include <vector>

#include "video_core/textures/astc.h"
#include "video_core/textures/bcn.h"

int main() {
    using namespace Tegra::Texture;
    // A void-extent block of colour (0x40, 0x80, 0xC0, 0xFF).
    const std::array<u8, 16> block{0xFC, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                   0x00, 0x40, 0x00, 0x80, 0x00, 0xC0, 0x00, 0xFF};
    std::vector<u8> astc;
    for (int i = 0; i < 20 * 20; ++i) {
        astc.insert(astc.end(), block.begin(), block.end());
    }
    const std::vector<u8> rgba(80 * 80 * 4, 200);
    std::vector<u8> decoded(80 * 80 * 4);
    std::vector<u8> bc1(20 * 20 * 8);
    std::vector<u8> bc3(20 * 20 * 16);
    std::thread decoder([&] {
        for (int i = 0; i < 50; ++i) {
            ASTC::Decompress(astc, 80, 80, 1, 4, 4, decoded);
        }
    });
    std::thread encoder([&] {
        for (int i = 0; i < 50; ++i) {
            BCN::CompressBC1(rgba, 80, 80, 1, bc1);
            BCN::CompressBC3(rgba, 80, 80, 1, bc3);
        }
    });
    decoder.join();
    encoder.join();
    for (std::size_t i = 0; i < decoded.size(); i += 4) {
        if (decoded[i] != 0x40 || decoded[i + 1] != 0x80 || decoded[i + 2] != 0xC0 || decoded[i + 3] != 0xFF) {
            std::fprintf(stderr, "texel %zu decoded wrong\n", i / 4);
            return 1;
        }
    }
    for (std::size_t i = 0; i < bc1.size(); i += 8) {
        if (bc1[i] != bc1[0] || bc1[i + 1] != bc1[1] || bc3[2 * i + 8] != bc3[8]) {
            std::fprintf(stderr, "block %zu encoded wrong\n", i / 8);
            return 1;
        }
    }
    return 0;
}
