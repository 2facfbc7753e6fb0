// IoStore containers: the table of contents (".utoc") and the chunks of its
// payload file (".ucas"), assembled from raw and Oodle blocks.
#include <algorithm>
#include <filesystem>
#include <iterator>

#include "seed/extract.h"
#include "seed/oodle.h"

namespace rt::seed {
namespace {

constexpr char kTocMagic[] = "-==--==--==--==-";
constexpr size_t kTocHeaderSize = 144;
constexpr size_t kMetaRecordSize = 33;
// A chunk is assembled in memory, one a worker: a table that lists a longer
// one is refused (the game's shader maps are far smaller).
constexpr uint64_t kMaxChunkSize = uint64_t{1} << 30;

uint64_t LoadLe(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

uint64_t LoadBe(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

Bytes ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct TocHeader {
    int version = 0;
    uint64_t header_size = 0;  // H
    uint64_t entries = 0;      // E
    uint64_t block_count = 0;  // B
    uint32_t block_record = 0; // must be 12
    uint64_t method_count = 0; // M
    uint64_t method_width = 0; // W
    uint32_t block_size = 0;
    bool encrypted = false;
    uint64_t extra_words = 0; // X
};

TocHeader ParseHeader(const Bytes& toc) {
    TocHeader h;
    h.version = toc[16];
    h.header_size = LoadLe(&toc[20], 4);
    h.entries = LoadLe(&toc[24], 4);
    h.block_count = LoadLe(&toc[28], 4);
    h.block_record = static_cast<uint32_t>(LoadLe(&toc[32], 4));
    h.method_count = LoadLe(&toc[36], 4);
    h.method_width = LoadLe(&toc[40], 4);
    h.block_size = static_cast<uint32_t>(LoadLe(&toc[44], 4));
    h.encrypted = (toc[80] & 2) != 0;
    h.extra_words = h.version == 3 ? LoadLe(&toc[84], 4) : 0;
    return h;
}

// Takes count records of size bytes from the bytes left after at; false
// when they do not fit. Overflow-safe: no product or sum can wrap.
bool TakeSection(uint64_t file_size, uint64_t& at, uint64_t count, uint64_t size) {
    if (at > file_size || (size != 0 && count > (file_size - at) / size)) return false;
    at += count * size;
    return true;
}

// The header's refusal, or an empty text. Every section is checked against
// the bytes left before anything is reserved or read.
std::string CheckHeader(const TocHeader& h, uint64_t file_size) {
    if (h.version != 2 && h.version != 3) {
        return "TOC version " + std::to_string(h.version) + " (expected 2-3: Unreal 4.26-4.27)";
    }
    if (h.encrypted) return "encrypted";
    if (h.block_record != 12) return "unexpected block entry size";
    uint64_t at = h.header_size;
    if (!TakeSection(file_size, at, h.entries, 22) || !TakeSection(file_size, at, h.extra_words, 4) ||
        !TakeSection(file_size, at, h.block_count, 12) ||
        !TakeSection(file_size, at, h.method_count, h.method_width)) {
        return "truncated";
    }
    if (file_size / kMetaRecordSize < h.entries) return "truncated: meta records before the start of the file";
    return {};
}

// A block names its method in one byte: later names are never used.
constexpr uint64_t kUsableMethods = 255;

void TakeNames(const Bytes& toc, const TocHeader& h, uint64_t at, Container& c) {
    const uint64_t count = std::min(h.method_count, kUsableMethods);
    for (uint64_t m = 0; m < count; ++m, at += h.method_width) {
        const auto begin = toc.begin() + static_cast<std::ptrdiff_t>(at);
        const auto end = begin + static_cast<std::ptrdiff_t>(h.method_width);
        c.methods.emplace_back(begin, std::find(begin, end, uint8_t{0}));
    }
}

void TakeBlocks(const Bytes& toc, const TocHeader& h, uint64_t at, Container& c) {
    c.blocks.reserve(h.block_count);
    for (uint64_t b = 0; b < h.block_count; ++b, at += 12) {
        const uint8_t* r = &toc[at];
        c.blocks.push_back({LoadLe(r, 5), static_cast<uint32_t>(LoadLe(r + 5, 3)),
                            static_cast<uint32_t>(LoadLe(r + 8, 3)), r[11]});
    }
}

void TakeChunks(const Bytes& toc, const TocHeader& h, Container& c) {
    const uint64_t records = h.header_size + 12 * h.entries;
    const uint64_t meta = toc.size() - kMetaRecordSize * h.entries;
    for (uint64_t i = 0; i < h.entries; ++i) {
        const uint8_t* r = &toc[records + 10 * i];
        Container::Chunk chunk{LoadBe(r, 5), LoadBe(r + 5, 5), {}};
        if (chunk.length == 0) continue;
        std::copy_n(&toc[meta + kMetaRecordSize * i], 20, chunk.hash.begin());
        c.chunks.push_back(chunk);
    }
    std::sort(c.chunks.begin(), c.chunks.end(),
              [](const Container::Chunk& a, const Container::Chunk& b) { return a.offset < b.offset; });
}

// The refusal of a table whose chunks come to more than kOutputRatio times
// the container's two files, or an empty text. Every chunk is at most
// kMaxChunkSize here, so the sum cannot wrap.
std::string CheckOutput(const Container& c, uint64_t toc_size, const std::filesystem::path& ucas) {
    std::error_code error;
    const uintmax_t ucas_size = std::filesystem::file_size(ucas, error);
    const uint64_t size = toc_size + (error ? 0 : ucas_size);
    uint64_t total = 0;
    for (const Container::Chunk& chunk : c.chunks) total += chunk.length;
    if ((total + kOutputRatio - 1) / kOutputRatio <= size) return {};
    return "its chunks come to " + std::to_string(total) + " bytes, more than " + std::to_string(kOutputRatio) +
           " times the container's " + std::to_string(size) + " bytes";
}

// Loads block b into reader.decoded; the error message or an empty text.
std::string LoadBlock(ChunkReader& reader, uint64_t b, std::atomic<uint64_t>& loaded) {
    const Container::Block& block = reader.container.blocks[b];
    reader.cached = -1;
    reader.file.clear();
    reader.stored.assign(size_t{block.compressed_size} + 64, 0);
    reader.file.seekg(static_cast<std::streamoff>(block.offset));
    reader.file.read(reinterpret_cast<char*>(reader.stored.data()), block.compressed_size);
    if (!reader.file || static_cast<uint64_t>(reader.file.gcount()) != block.compressed_size) return "read failed";
    if (block.method == 0) {
        reader.decoded.assign(reader.stored.begin(), reader.stored.begin() + block.compressed_size);
    } else {
        const std::vector<std::string>& methods = reader.container.methods;
        const std::string name = block.method <= methods.size() ? methods[block.method - 1] : "?";
        if (name != "Oodle") return "blocks packed with " + name + " (only Oodle is read)";
        reader.decoded.assign(size_t{block.size} + 64, 0);
        if (!OodleDecompress(reader.stored.data(), block.compressed_size, reader.decoded.data(), block.size)) {
            return "block " + std::to_string(b) + " did not decompress";
        }
        reader.decoded.resize(block.size);
    }
    loaded += block.compressed_size;
    return {};
}

} // namespace

bool ReadToc(const std::string& path, Container& container, std::string* error) {
    const std::string where = std::filesystem::path(path).native() + ": ";
    const Bytes toc = ReadWholeFile(path);
    if (toc.size() < kTocHeaderSize || !std::equal(kTocMagic, kTocMagic + 16, toc.begin())) {
        *error = where + "not an IoStore TOC";
        return false;
    }
    const TocHeader h = ParseHeader(toc);
    const std::string refusal = CheckHeader(h, toc.size());
    if (!refusal.empty()) {
        *error = where + refusal;
        return false;
    }
    container = Container{};
    const uint64_t blocks_at = h.header_size + 22 * h.entries + 4 * h.extra_words;
    TakeNames(toc, h, blocks_at + 12 * h.block_count, container);
    TakeBlocks(toc, h, blocks_at, container);
    TakeChunks(toc, h, container);
    for (const Container::Chunk& chunk : container.chunks) {
        if (chunk.length > kMaxChunkSize) {
            *error = where + "a chunk of " + std::to_string(chunk.length) + " bytes is above the limit of " +
                     std::to_string(kMaxChunkSize) + " bytes";
            return false;
        }
    }
    const std::string bound = CheckOutput(container, toc.size(), std::filesystem::path(path).replace_extension(".ucas"));
    if (!bound.empty()) {
        *error = where + bound;
        return false;
    }
    if (h.block_size == 0 && !container.chunks.empty()) {
        *error = where + "compression block size 0";
        return false;
    }
    container.ucas = std::filesystem::path(path).replace_extension(".ucas").string();
    container.block_size = h.block_size;
    return true;
}

ChunkReader::ChunkReader(const Container& c) : container(c), file(c.ucas, std::ios::binary) {}

std::string ReadChunk(ChunkReader& reader, size_t index, Bytes& out, std::atomic<uint64_t>& loaded) {
    const Container& c = reader.container;
    const Container::Chunk& chunk = c.chunks[index];
    const uint64_t bs = c.block_size;
    out.clear();
    const uint64_t first = chunk.offset / bs;
    const uint64_t last = (chunk.offset + chunk.length - 1) / bs;
    // The chunk's bytes in one allocation of their size, once its blocks are known to exist.
    if (last < c.blocks.size()) out.reserve(chunk.length);
    for (uint64_t b = first; b <= last; ++b) {
        std::string message;
        if (b >= c.blocks.size()) {
            message = "a chunk runs past the last block";
        } else if (static_cast<int64_t>(b) != reader.cached) {
            message = LoadBlock(reader, b, loaded);
        }
        if (!message.empty()) return std::filesystem::path(c.ucas).native() + ": " + message;
        const uint64_t start = b == first ? chunk.offset % bs : 0;
        const uint64_t end = std::min<uint64_t>(reader.decoded.size(), chunk.offset + chunk.length - b * bs);
        if (start < end) {
            out.insert(out.end(), reader.decoded.begin() + static_cast<std::ptrdiff_t>(start),
                       reader.decoded.begin() + static_cast<std::ptrdiff_t>(end));
        }
        reader.cached = static_cast<int64_t>(b);
    }
    return {};
}

bool ChunkHashMatches(const Container::Chunk& chunk, const Bytes& bytes) {
    return Sha1Of(bytes.data(), bytes.size()) == chunk.hash;
}

} // namespace rt::seed
