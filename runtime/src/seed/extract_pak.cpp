// Pak containers (footer version 11): one file found by the end of its path
// through the full directory index, raw or in Oodle blocks.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "seed/extract.h"
#include "seed/oodle.h"

namespace rt::seed {
namespace {

constexpr uint64_t kFooterSize = 221;
constexpr uint32_t kPakMagic = 0x5A6F12E1;
constexpr uint32_t kPakVersion = 11;
constexpr uint64_t kMaxBlockSize = INT32_MAX; // the decoder's 32-bit count
// A decoded file larger than this is refused: the game's global shader
// cache is a few megabytes, and the extraction holds the file in memory.
constexpr uint64_t kMaxDecodedSize = uint64_t{256} << 20;

// A cursor over a byte vector; a read that finds too few bytes gives 0,
// clears ok and leaves pos where it was.
struct Reader {
    const Bytes& data;
    uint64_t pos = 0;
    bool ok = true;

    uint64_t Le(int bytes) {
        if (data.size() - std::min<uint64_t>(pos, data.size()) < static_cast<uint64_t>(bytes)) {
            ok = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = v << 8 | data[pos + i];
        pos += bytes;
        return v;
    }
    uint32_t U32() { return static_cast<uint32_t>(Le(4)); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    uint64_t U64() { return Le(8); }
    void Skip(uint64_t count) {
        if (data.size() - std::min<uint64_t>(pos, data.size()) < count) {
            ok = false;
            return;
        }
        pos += count;
    }
    uint64_t Left() const { return data.size() - std::min<uint64_t>(pos, data.size()); }

    std::string Str() {
        if (Left() < 4) {
            ok = false;
            return {};
        }
        const int64_t count = I32();
        std::string text;
        if (count >= 0) {
            if (Left() < static_cast<uint64_t>(count)) {
                ok = false;
                return {};
            }
            text.assign(data.begin() + static_cast<std::ptrdiff_t>(pos),
                        data.begin() + static_cast<std::ptrdiff_t>(pos + count));
            pos += count;
        } else {
            const uint64_t characters = std::min<uint64_t>(static_cast<uint64_t>(-count), Left() / 2);
            for (uint64_t i = 0; i < characters; ++i) text.push_back(static_cast<char>(data[pos + 2 * i]));
            pos += 2 * characters;
        }
        while (!text.empty() && text.back() == '\0') text.pop_back();
        return text;
    }
};

// Reads size bytes at offset into a zero-filled buffer.
Bytes ReadAt(std::ifstream& file, uint64_t offset, uint64_t size) {
    Bytes bytes(size, 0);
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    return bytes;
}

struct Entry {
    uint32_t flags = 0;
    uint64_t block_size = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t compressed_size = 0;
    std::vector<uint32_t> blocks;

    uint32_t BlockCount() const { return (flags >> 6) & 0xFFFF; }
    bool Encrypted() const { return (flags >> 22) & 1; }
    uint32_t Method() const { return (flags >> 23) & 0x3F; }
};

// Fields past the end of the encoded entries read as 0.
Entry ParseEntry(const Bytes& encoded, uint64_t at) {
    Reader r{encoded, at};
    Entry e;
    e.flags = r.U32();
    const uint32_t code = e.flags & 0x3F;
    e.block_size = code == 0x3F ? r.U32() : uint64_t{code} * 2048;
    e.offset = (e.flags >> 31) & 1 ? r.U32() : r.U64();
    e.size = (e.flags >> 30) & 1 ? r.U32() : r.U64();
    if (e.Method() == 0) return e;
    e.compressed_size = (e.flags >> 29) & 1 ? r.U32() : r.U64();
    if (e.BlockCount() == 1) {
        e.blocks.push_back(static_cast<uint32_t>(e.compressed_size));
    } else {
        for (uint32_t i = 0; i < e.BlockCount(); ++i) e.blocks.push_back(r.U32());
    }
    return e;
}

struct Index {
    std::string prefix;
    uint64_t directory_offset = 0;
    uint64_t directory_size = 0;
    Bytes encoded;
};

// Parses the index; the error message or an empty text.
std::string ParseIndex(const Bytes& index, Index* out) {
    Reader r{index};
    out->prefix = r.Str();
    r.U32();
    r.U64();
    if (r.U32() != 0) r.Skip(36);
    const uint64_t flag_at = r.pos;
    if (r.U32() == 0 || r.pos == flag_at) return "no full directory index";
    out->directory_offset = r.U64();
    out->directory_size = r.U64();
    r.Skip(20);
    const int32_t n = r.I32();
    if (!r.ok || n < 0 || static_cast<uint64_t>(n) > r.Left()) return "bad index";
    const auto begin = index.begin() + static_cast<std::ptrdiff_t>(r.pos);
    out->encoded.assign(begin, begin + n);
    return {};
}

// The entry offset of the last file whose full path ends with name, or -1.
// *cut names a listing that claims more than the index holds.
int64_t FindFile(const Bytes& directory, const std::string& prefix, const std::string& name, std::string* cut) {
    int64_t found = -1;
    if (directory.size() <= 3) return found;
    Reader r{directory};
    const int32_t count = r.I32();
    int32_t d = 0;
    for (; d < count && r.ok; ++d) {
        const std::string folder = prefix + r.Str();
        const int32_t files = r.I32();
        if (files < 0) {
            *cut = "its full directory index is damaged (a directory of " + std::to_string(files) + " files)";
            return found;
        }
        for (int32_t f = 0; f < files && r.ok; ++f) {
            const std::string path = folder + r.Str();
            const int32_t offset = r.I32();
            if (path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0) {
                found = offset;
            }
        }
    }
    if (count < 0 || !r.ok) {
        *cut = "its full directory index is cut short (it claims " + std::to_string(count) + " directories, " +
               std::to_string(d) + " begun)";
    }
    return found;
}

std::string TooLarge(const char* what, uint64_t size) {
    return std::string(what) + " of " + std::to_string(size) + " bytes is larger than the file";
}

// The decoded size of a compressed entry: what its blocks can hold, no
// more than kOutputRatio times the container, and no more than any real
// shader library by far; the refusal or an empty text.
std::string CheckDecodedSize(const Entry& e, const std::string& name, uint64_t file_size) {
    if (e.block_size > kMaxBlockSize) {
        return "block size of " + std::to_string(e.block_size) + " bytes in " + name + " is above 2^31 - 1";
    }
    if (e.size > e.block_size * e.blocks.size()) {
        return name + " of " + std::to_string(e.size) + " bytes does not fit its " + std::to_string(e.blocks.size()) +
               " blocks of " + std::to_string(e.block_size) + " bytes";
    }
    if (e.size > kMaxDecodedSize) {
        return name + " of " + std::to_string(e.size) + " bytes is above the limit of " +
               std::to_string(kMaxDecodedSize) + " bytes";
    }
    if (e.size > kOutputRatio * file_size) { // a file size never comes near 2^56
        return name + " of " + std::to_string(e.size) + " bytes is more than " + std::to_string(kOutputRatio) +
               " times the container's " + std::to_string(file_size) + " bytes";
    }
    return {};
}

// Decodes the entry's Oodle blocks into out, which grows block by block;
// the error message or empty.
std::string ReadOodleBlocks(std::ifstream& file, uint64_t file_size, const Entry& e, const std::string& name,
                            Bytes& out) {
    const std::string refusal = CheckDecodedSize(e, name, file_size);
    if (!refusal.empty()) return refusal;
    out.clear();
    // Once, so that growing block by block never doubles the buffer.
    out.reserve(e.size + 64);
    uint64_t at = e.offset + 57 + 16 * uint64_t{e.BlockCount()};
    for (const uint32_t s : e.blocks) {
        if (s > file_size) return TooLarge(("a block of " + name).c_str(), s);
        const Bytes stored = ReadAt(file, at, uint64_t{s} + 64);
        at += s;
        const uint64_t done = out.size();
        const uint64_t n = std::min<uint64_t>(e.block_size, e.size - done);
        out.resize(done + n + 64, 0);
        if (!OodleDecompress(stored.data(), s, out.data() + done, n)) return "a block of " + name + " did not decompress";
        out.resize(done + n);
    }
    return {};
}

// Reads the wanted file out of an opened version 11 container.
std::string ReadPak(std::ifstream& file, uint64_t file_size, const Bytes& footer, const std::string& name,
                    Bytes& out, std::string* skipped) {
    Reader f{footer, 25};
    const uint64_t index_offset = f.U64();
    const uint64_t index_size = f.U64();
    std::string methods[5];
    for (int m = 0; m < 5; ++m) {
        const auto begin = footer.begin() + 61 + 32 * m;
        methods[m].assign(begin, std::find(begin, begin + 32, uint8_t{0}));
    }
    if (index_size > file_size) return TooLarge("index", index_size);
    Index index;
    const std::string refusal = ParseIndex(ReadAt(file, index_offset, index_size), &index);
    if (!refusal.empty()) return refusal;
    if (index.directory_size > file_size) return TooLarge("full directory index", index.directory_size);
    const int64_t found =
        FindFile(ReadAt(file, index.directory_offset, index.directory_size), index.prefix, name, skipped);
    if (found < 0) return {};
    const Entry e = ParseEntry(index.encoded, static_cast<uint64_t>(found));
    if (e.Encrypted()) return name + " is encrypted";
    if (e.Method() == 0) {
        if (e.size > file_size) return TooLarge(name.c_str(), e.size);
        out = ReadAt(file, e.offset + 53, e.size);
        return {};
    }
    const std::string method = e.Method() <= 5 ? methods[e.Method() - 1] : "?";
    if (method != "Oodle") return name + " is packed with " + method;
    return ReadOodleBlocks(file, file_size, e, name, out);
}

} // namespace

bool PakFile(const std::string& path, const std::string& name, Bytes& out, std::string* error,
             std::string* skipped) {
    std::string ignored;
    if (skipped == nullptr) skipped = &ignored;
    skipped->clear();
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        *skipped = std::string("cannot be opened: ") + std::strerror(errno);
        return true;
    }
    const uint64_t file_size = static_cast<uint64_t>(file.tellg());
    if (file_size <= kFooterSize - 1) {
        *skipped = std::to_string(file_size) + " bytes, too short for a pak footer";
        return true;
    }
    const Bytes footer = ReadAt(file, file_size - kFooterSize, kFooterSize);
    Reader f{footer, 17};
    if (f.U32() != kPakMagic) {
        *skipped = "not a pak container (no footer)";
        return true;
    }
    if (const uint32_t version = f.U32(); version != kPakVersion) {
        *skipped = "pak version " + std::to_string(version) + " (only 11 is read)";
        return true;
    }
    Bytes taken = out;
    const std::string message = ReadPak(file, file_size, footer, name, taken, skipped);
    if (!message.empty()) {
        *error = std::filesystem::path(path).native() + ": " + message;
        return false;
    }
    out = std::move(taken);
    return true;
}

} // namespace rt::seed
