// The pieces of the shader-stage extraction, shared by its units and by the
// tests: SHA-1, LZ4 blocks, the blob scanner and its stage files, the
// IoStore and pak readers. Errors are texts "<file>: <message>".
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "seed/seed.h"

namespace rt::seed {

using Bytes = std::vector<uint8_t>;
using Digest = std::array<uint8_t, 20>;

// ---- SHA-1 ----

class Sha1 {
public:
    Sha1();
    void Update(const uint8_t* data, size_t size);
    Digest Finish();

private:
    uint32_t h_[5];
    uint8_t buffer_[64];
    size_t buffered_ = 0;
    uint64_t total_ = 0;
};

Digest Sha1Of(const uint8_t* data, size_t size);

// The compression function over whole 64-byte blocks: with hardware set and
// a CPU that has the x86 SHA instructions, through them (Sha1HasHardware),
// else in portable code. Both give the same state; the tests compare them.
bool Sha1HasHardware();
void Sha1Blocks(uint32_t h[5], const uint8_t* data, size_t blocks, bool hardware);
std::string Hex(const uint8_t* bytes, size_t count);

// ---- LZ4 blocks ----

// Decodes one LZ4 block into exactly expected bytes; false otherwise.
bool Lz4Decode(const uint8_t* data, size_t size, size_t expected, Bytes* out);

// ---- Scanner and stage files ----

inline constexpr uint64_t kNotFound = ~uint64_t{0};
inline constexpr uint8_t kLslgs[5] = {'L', 'S', 'L', 'G', 'S'};
inline constexpr uint8_t kControlMagic[4] = {0x34, 0x12, 0x76, 0x98};
inline constexpr size_t kControlSize = 2048;
// A frame whose blob (stored or decoded) is longer is passed over: no
// shader blob comes near it, and a worker holds at most one blob besides
// its chunk.
inline constexpr int64_t kMaxBlob = int64_t{64} << 20;

// Writes size bytes to an open file; false (errno set) when it fails.
using FileWriter = bool (*)(std::FILE* file, const uint8_t* data, size_t size);
bool WriteAll(std::FILE* file, const uint8_t* data, size_t size);

// The state one extraction's threads share; mu guards everything below it.
struct Shared {
    std::mutex mu;
    std::set<std::string> seen;
    std::set<std::string> names;
    std::string out;
    ExtractStats stats;
    std::string error;
    FileWriter writer = WriteAll;
};

uint64_t Find(const Bytes& data, const uint8_t* needle, uint64_t needle_length, uint64_t from);
void Scan(Shared& shared, const Bytes& data);
void TakeBlob(Shared& shared, const Bytes& blob);

// Writes path under a temporary name and renames it into place; on failure
// nothing is left at path and *error is "<path>: <reason>".
bool WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size, FileWriter writer,
                         std::string* error);

// ---- IoStore ----

struct Container {
    struct Block {
        uint64_t offset = 0;
        uint32_t compressed_size = 0;
        uint32_t size = 0;
        uint8_t method = 0;
    };
    struct Chunk {
        uint64_t offset = 0;
        uint64_t length = 0;
        Digest hash{};
    };
    std::string ucas;
    uint32_t block_size = 0;
    std::vector<Block> blocks;
    std::vector<Chunk> chunks;
    std::vector<std::string> methods;
};

// Also refuses a table whose chunks come to more than kOutputRatio times
// the sizes of the table and its payload file.
bool ReadToc(const std::string& path, Container& container, std::string* error);

struct ChunkReader {
    explicit ChunkReader(const Container& container);
    const Container& container;
    std::ifstream file;
    int64_t cached = -1;
    Bytes stored;
    Bytes decoded;
};

// Empty on success with out holding the chunk's bytes; the error otherwise.
std::string ReadChunk(ChunkReader& reader, size_t index, Bytes& out, std::atomic<uint64_t>& loaded);
bool ChunkHashMatches(const Container::Chunk& chunk, const Bytes& bytes);

// Every chunk's bytes together may come to this many times the
// container's two files: a real container is compressed two to four times,
// a bomb (a few bytes of fill stream read over and over) far more.
inline constexpr uint64_t kOutputRatio = 256;

// ---- Memory budget ----

// The bytes that the workers of one extraction may hold at once. A worker
// takes a chunk's share before assembling it and gives it back after the
// scan; a share that does not fit waits for others to be given back, and
// one larger than the whole budget waits until nothing else is held.
class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t limit) : limit_(limit) {}
    void Take(uint64_t bytes);
    void Give(uint64_t bytes);
    uint64_t Limit() const { return limit_; }
    // The most bytes held at once so far.
    uint64_t Peak();

private:
    std::mutex mu_;
    std::condition_variable freed_;
    uint64_t limit_;
    uint64_t held_ = 0;
    uint64_t peak_ = 0;
};

// An eighth of the machine's memory, between 256 MiB and 2 GiB.
uint64_t DefaultBudget();

// ExtractStages within a given budget (the tests' own).
bool ExtractStagesWithin(const std::string& containers_folder, const std::string& output_folder, int threads,
                         const std::function<void(double)>& progress, const std::atomic<bool>& cancel,
                         ExtractStats* stats, std::string* error, MemoryBudget& budget);

// ---- Pak ----

// True when the container was read; *skipped (when given) then says why
// it could not be read, or not all of it, and is empty when it was.
bool PakFile(const std::string& path, const std::string& name, Bytes& out, std::string* error,
             std::string* skipped = nullptr);

} // namespace rt::seed
