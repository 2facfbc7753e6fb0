// The game's read-only data as one flat image in the console's RomFS format,
// built over the extracted RomFS folder with the enabled mods' romfs folders
// laid over it. Only the header and the tables live in memory; file data is
// read from the host files straight into the caller's buffer.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/posix.h"

namespace rt::fs {

inline constexpr uint64_t kRomFsHeadSize = 0x200;
inline constexpr uint64_t kRomFsHeaderSize = 0x50;
inline constexpr uint32_t kRomFsNone = 0xFFFFFFFF;

// Buckets of a hash table for n entries: 3 below 3, n with its lowest bit
// set below 19, else the first odd m >= n that no prime up to 17 divides.
uint32_t HashTableCount(uint32_t entries);

// The entry hash: parent table offset ^ 0x75BCD15, then per name byte
// rotate right by 5 and xor the byte.
uint32_t RomFsHash(uint32_t parent_offset, const std::string& name);

// Layer folders with their trailing separators dropped, so every file name
// taken from them begins with "/".
std::string NormaliseLayerFolder(const std::string& folder);

class RomFs {
public:
    struct HostFile {
        std::string host_path;
        std::string name; // the path inside its layer folder, beginning with "/"
        uint64_t offset = 0;
        uint64_t size = 0;
        platform::File file; // opened at the first read, kept open
    };

    // Layer 0 is the base folder, each later one lies over those before it.
    // Stops the run on a kind conflict between layers, a directory link that
    // loops, or a folder or entry the host cannot read.
    explicit RomFs(const std::vector<std::string>& layers, bool trace_reads = false);

    // Fills size bytes at destination with the image from offset on; names
    // of the files whose host file this read opened go to events.
    void Read(uint64_t offset, void* destination, uint64_t size, std::vector<std::string>& events);

    uint64_t ImageSize() const { return image_size_; }
    uint64_t MetaOffset() const { return meta_offset_; }
    const std::vector<HostFile>& Files() const { return files_; }

private:
    uint64_t ReadHead(uint64_t offset, uint8_t* out, uint64_t size) const;
    uint64_t ReadData(uint64_t offset, uint8_t* out, uint64_t size, std::vector<std::string>& events);
    uint64_t ReadFile(HostFile& file, uint64_t offset, uint8_t* out, uint64_t size,
                      std::vector<std::string>& events);

    std::mutex lock_;
    std::vector<uint8_t> head_;
    std::vector<uint8_t> meta_;
    std::vector<HostFile> files_;
    uint64_t meta_offset_ = 0;
    uint64_t image_size_ = 0;
    bool trace_reads_ = false;
    uint32_t trace_lines_ = 0;
};

// The process's image over RT_ROMFS and the mods' romfs folders, built on
// the first call (others wait for it). Stops the run when RT_ROMFS does not
// name a folder.
RomFs& TheRomFs();

} // namespace rt::fs
