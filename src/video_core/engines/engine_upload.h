// The inline-to-memory upload shared by the inline-memory, 3D and compute
// engines: the guest describes a pitch or block-linear destination, opens an
// upload of line_length_in x line_count bytes with its exec word and sends
// the bytes as data words in the command stream. The last data word (or one
// run of data words) writes the upload.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "common/common_types.h"

namespace Tegra {
class MemoryManager;
}
namespace ZirerOvod {
class RasterizerInterface;
}

namespace Tegra::Engines::Upload {

// Words 0x60-0x6B of the owning engine's register file.
struct Registers {
    u32 line_length_in;
    u32 line_count;

    struct {
        u32 address_high;
        u32 address_low;
        u32 pitch;
        u32 block_size; // block width, height, depth in bits 0-3, 4-7, 8-11
        u32 width; // bytes
        u32 height;
        u32 depth;
        u32 layer;
        u32 x; // bytes
        u32 y;

        u64 Address() const { return static_cast<u64>(address_high) << 32 | address_low; }
        u32 BlockWidth() const { return block_size & 0xF; }
        u32 BlockHeight() const { return (block_size >> 4) & 0xF; }
        u32 BlockDepth() const { return (block_size >> 8) & 0xF; }
    } dest;
};
static_assert(sizeof(Registers) == 12 * sizeof(u32));

class State {
public:
    // Bytes of guest memory a block-linear upload rewrites at most (each is
    // read and written back through a host copy); a larger one is skipped.
    static constexpr u64 kMaxScopeBytes = u64{256} << 20;

    State(MemoryManager& memory_manager, Registers& regs);
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void BindRasterizer(ZirerOvod::RasterizerInterface* rasterizer);

    // Opens an upload, abandoning a partial one.
    void ProcessExec(bool is_linear);
    // One data word: its bytes are staged as they come, up to the upload's
    // size; the last call writes what has been staged.
    void ProcessData(u32 data, bool is_last_call);
    // A run of data words taken as the whole upload, written without staging.
    void ProcessData(const u32* data, std::size_t num_data);

    // Bytes of the open upload (64-bit: both factors are guest words).
    u64 CopySize() const { return copy_size; }

private:
    // Writes the upload from the bytes given. Data shorter than the upload
    // writes only the lines it holds, a partial last line padded with zeros.
    void WriteUpload(std::span<const u8> data);
    void WriteLinear(std::span<const u8> data, u32 lines);
    void WriteBlockLinear(std::span<const u8> data, u32 lines);

    // The destination in elements: the widest element the surface's width,
    // the line length, x and the address are all multiples of.
    struct BlockLinearUpload {
        u32 bytes_per_pixel;
        u32 width;
        u32 x_offset;
        u32 x_elements;
        u32 size; // the whole surface's bytes
    };
    // The bytes [begin, end) of the surface an upload kept in its first
    // slice can write: whole rows of blocks from the first one its rows
    // touch, up to the last GOB column its lines reach in the last one.
    struct Scope {
        u32 rows;       // rows of the surface written
        u32 moved_rows; // rows above the first touched row of blocks
        u64 line_reach; // bytes of a line that can land inside the surface
        u64 begin = 0;
        u64 end = 0;
    };
    // Empty when the upload's rows go past its first slice or its offsets
    // could pass 32 bits: it then rewrites the whole surface.
    std::optional<Scope> SliceScope(const BlockLinearUpload& upload, u32 lines) const;
    void WriteBlockLinearScoped(std::span<const u8> data, const BlockLinearUpload& upload, const Scope& scope);
    void WriteBlockLinearWhole(std::span<const u8> data, u32 lines, const BlockLinearUpload& upload);

    u64 copy_size = 0;
    std::vector<u8> inner_buffer;
    std::vector<u8> padded_buffer; // short data's lines the swizzle reads, completed with zeros
    std::vector<u8> tmp_buffer;
    bool is_linear = false;
    Registers& regs;
    MemoryManager& memory_manager;
    ZirerOvod::RasterizerInterface* rasterizer = nullptr;
};

} // namespace Tegra::Engines::Upload
