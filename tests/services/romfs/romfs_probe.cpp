// Writes a RomFS image to a file by reading it through RomFs::Read in
// pieces of a given size, so an outside reader can check it.
//   romfs_probe <out> <piece> <layer>...   the image over these layers
//   romfs_probe <out> <piece>              the process's image (RT_ROMFS)
// Prints "events <n>": how many files the reads opened.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "services/fs/romfs.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: romfs_probe <out> <piece> [<layer>...]\n");
        return 2;
    }
    const uint64_t piece = std::strtoull(argv[2], nullptr, 0);
    std::vector<std::string> layers(argv + 3, argv + argc);
    std::unique_ptr<rt::fs::RomFs> own;
    if (!layers.empty()) {
        own = std::make_unique<rt::fs::RomFs>(layers, false);
    }
    rt::fs::RomFs* image = own ? own.get() : &rt::fs::TheRomFs();
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || piece == 0) {
        return 1;
    }
    std::vector<uint8_t> buffer(piece);
    std::vector<std::string> events;
    for (uint64_t at = 0; at < image->ImageSize(); at += piece) {
        image->Read(at, buffer.data(), piece, events);
        const uint64_t keep = std::min(piece, image->ImageSize() - at);
        std::fwrite(buffer.data(), 1, keep, out);
    }
    std::fclose(out);
    std::printf("events %zu\n", events.size());
    return 0;
}
