// Test tool: runs the extraction's container readers on one file and prints
// what they found, for the readers' tests.
//
//   seed-probe toc <file.utoc>          the table, then every chunk in order
//   seed-probe pak <file.pak> <name>    the file taken from a pak container
//   seed-probe extract <game> <out> <threads>   the extraction, timed
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "seed/extract.h"

namespace {

using rt::seed::Bytes;

// Prints one line per chunk in table order and stops at the first chunk that cannot be read, so
// the lines before the error remain. Errors go to stdout like the results.
int Toc(const char* path) {
    rt::seed::Container container;
    std::string error;
    if (!rt::seed::ReadToc(path, container, &error)) {
        std::printf("error: %s\n", error.c_str());
        return 1;
    }
    std::printf("chunks %zu blocks %zu\n", container.chunks.size(), container.blocks.size());
    rt::seed::ChunkReader reader(container);
    // The loop does not reset this counter, so the last column carries over from chunk to chunk.
    std::atomic<uint64_t> loaded{0};
    Bytes bytes;
    for (size_t i = 0; i < container.chunks.size(); ++i) {
        // Here an empty string means success, unlike ReadToc, which returns a bool and fills the
        // error through a pointer.
        error = rt::seed::ReadChunk(reader, i, bytes, loaded);
        if (!error.empty()) {
            std::printf("error: %s\n", error.c_str());
            return 1;
        }
        const rt::seed::Digest digest = rt::seed::Sha1Of(bytes.data(), bytes.size());
        // The columns are offset, byte count, SHA-1, hash match and the counter. A mismatch prints
        // 0 and the loop goes on.
        std::printf("chunk %llu %zu %s %d %llu\n", static_cast<unsigned long long>(container.chunks[i].offset),
                    bytes.size(), rt::seed::Hex(digest.data(), digest.size()).c_str(),
                    rt::seed::ChunkHashMatches(container.chunks[i], bytes) ? 1 : 0,
                    static_cast<unsigned long long>(loaded.load()));
    }
    return 0;
}

// Prints the size and SHA-1 of the file taken from the pak. The "skipped" line appears only when
// the read succeeded and left a message, and then comes before the "file" line.
int Pak(const char* path, const char* name) {
    Bytes bytes;
    std::string error;
    std::string skipped;
    if (!rt::seed::PakFile(path, name, bytes, &error, &skipped)) {
        std::printf("error: %s\n", error.c_str());
        return 1;
    }
    if (!skipped.empty()) std::printf("skipped: %s\n", skipped.c_str());
    const rt::seed::Digest digest = rt::seed::Sha1Of(bytes.data(), bytes.size());
    std::printf("file %zu %s\n", bytes.size(), rt::seed::Hex(digest.data(), digest.size()).c_str());
    return 0;
}

int Extract(const char* game, const char* out, int threads) {
    // A steady clock keeps changes to the system time out of the measured seconds.
    const auto start = std::chrono::steady_clock::now();
    // Being const and false, the flag never asks for a stop: the run ends by finishing or failing.
    const std::atomic<bool> cancel{false};
    rt::seed::ExtractStats stats;
    std::string error;
    if (!rt::seed::ExtractStages(game, out, threads, {}, cancel, &stats, &error)) {
        std::printf("error: %s\n", error.c_str());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("chunks %zu stages %zu seconds %.3f\n", stats.chunks, stats.stages_written, seconds);
    return 0;
}

} // namespace

// The command's name and its argument count must both match, so "toc" without a file falls through
// to the usage line and ends with 2.
int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "toc") == 0) return Toc(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "pak") == 0) return Pak(argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "extract") == 0) return Extract(argv[2], argv[3], std::atoi(argv[4]));
    std::fprintf(stderr, "usage: %s toc <file.utoc> | pak <file.pak> <name>\n", argv[0]);
    return 2;
}
