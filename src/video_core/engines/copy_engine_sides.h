// Sides of the copy engine's surface copies too large to hold whole: guest
// memory seen through a bounded set of cached pages, the pitch lines of a
// negative pitch, and a host scratch area that keeps only what is written.
// Each gives the bytes a copy through one buffer of the whole side gives.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "common/common_types.h"
#include "video_core/textures/decoders.h"

namespace Tegra {
class MemoryManager;
}

namespace Tegra::Engines::DmaSides {

// Whether the guest ranges share no host memory, so that no read of a copy
// between them can see one of its writes.
bool Apart(const MemoryManager& memory, u64 first, u64 first_size, u64 second, u64 second_size);

// Sides longer than this go through pieces of this size at most.
inline constexpr std::size_t kSidePiece = std::size_t{1} << 20;

// Guest bytes [address, address + size): pages are read on first use (Safe:
// flushed first; unmapped bytes read as zero) and, when written, put back
// with WriteBlockCached on eviction or Finish. At most kSidePiece bytes of
// pages are held.
class GuestPages final : public Texture::SubrectSide {
public:
    GuestPages(MemoryManager& memory, u64 address, std::size_t size, bool safe_read);
    ~GuestPages() override;
    std::size_t Size() const override { return size; }
    void Read(std::size_t offset, u8* out, std::size_t count) override;
    void Write(std::size_t offset, const u8* in, std::size_t count) override;
    // Puts back every written page.
    void Finish();

    static constexpr std::size_t kPage = 4096;

private:
    struct Slot {
        u64 index;
        bool dirty;
    };
    u8* PageOf(u64 index, bool dirty);
    void Evict(std::size_t slot);

    MemoryManager& memory;
    u64 address;
    std::size_t size;
    bool safe_read;
    std::vector<Slot> slots;
    std::vector<u8> bytes;
    std::unordered_map<u64, std::size_t> slot_of;
    std::size_t next_victim = 0;
    std::size_t last_slot = ~std::size_t{0};
};

// A negative-pitch source packed line after line, each line read from its
// own guest address.
class GatheredLines final : public Texture::SubrectSide {
public:
    GatheredLines(MemoryManager& memory, u64 first_line, s64 pitch, u32 line_length, u32 line_count);
    std::size_t Size() const override { return size; }
    void Read(std::size_t offset, u8* out, std::size_t count) override;
    void Write(std::size_t, const u8*, std::size_t) override {}

private:
    MemoryManager& memory;
    u64 first_line;
    s64 pitch;
    u32 line_length;
    std::size_t size;
};

// Host scratch of size bytes reading as zero where nothing was written; only
// pages written with a byte other than zero take host memory.
class SparseScratch final : public Texture::SubrectSide {
public:
    explicit SparseScratch(std::size_t size_) : size{size_} {}
    std::size_t Size() const override { return size; }
    void Read(std::size_t offset, u8* out, std::size_t count) override;
    void Write(std::size_t offset, const u8* in, std::size_t count) override;

private:
    static constexpr std::size_t kPage = 4096;
    std::size_t size;
    std::unordered_map<std::size_t, std::vector<u8>> pages;
};

} // namespace Tegra::Engines::DmaSides
