#include "video_core/textures/decoders.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "common/assert.h"

namespace Tegra::Texture {
namespace {

// Inside a GOB the bits of x (0-63) and y (0-7) interleave: x bits 0-3 stay,
// y bit 0 goes to bit 4, x bit 4 to bit 5, y bits 1-2 to bits 6-7 and x bit
// 5 to bit 8 (x fills mask 0x12F, y mask 0x0D0).

constexpr u32 GobX(u32 x) {
    return ((x & 0x3F) >> 5) << 8 | ((x & 0x1F) >> 4) << 5 | (x & 0xF);
}

constexpr u32 GobY(u32 y) {
    return ((y & 7) >> 1) << 6 | (y & 1) << 4;
}

constexpr u32 DivCeil(u32 value, u32 divisor) {
    return (value + divisor - 1) / divisor;
}

constexpr u32 AlignUp(u32 value, u32 alignment) {
    return DivCeil(value, alignment) * alignment;
}

// The parts of a block-linear offset that depend on the slice and the row,
// for a surface of a given block-linear stride and height.
struct Geometry {
    u32 block_height;
    u32 block_depth;
    u32 block_size;
    u32 slice_size;
    u32 x_shift; // a GOB column is this many bits of offset

    // Blocks are at most 32 GOBs high and deep; the engines' 4-bit fields
    // can ask for more, which would shift offsets past 32 bits.
    static constexpr u32 kMaxBlockShift = 5;

    Geometry(u32 stride, u32 height, u32 block_height_, u32 block_depth_)
        : block_height(std::min(block_height_, kMaxBlockShift)),
          block_depth(std::min(block_depth_, kMaxBlockShift)) {
        const u32 gobs_in_x = DivCeil(stride, 1U << kGobSizeXShift);
        x_shift = kGobSizeShift + block_height + block_depth;
        block_size = gobs_in_x << x_shift;
        slice_size = DivCeil(height, (1U << kGobSizeYShift) << block_height) * block_size;
    }

    u32 Slice(u32 z) const {
        return (z >> block_depth) * slice_size + ((z & ((1U << block_depth) - 1)) << (kGobSizeShift + block_height));
    }

    u32 Row(u32 y) const {
        const u32 block_y = y >> kGobSizeYShift;
        return (block_y >> block_height) * block_size + ((block_y & ((1U << block_height) - 1)) << kGobSizeShift) +
               GobY(y);
    }

    u32 Column(u32 x) const { return ((x >> kGobSizeXShift) << x_shift) + GobX(x); }
};

// Walks the bytes of one block-linear row without redoing the bit
// interleave: the x bits stay deposited in mask 0x12F, and adding a step to
// them with the y positions (0x0D0) set carries straight across those. A
// carry out of bit 8 moves to the next GOB column.
class RowCursor {
public:
    RowCursor(const Geometry& geometry, size_t row, u32 x)
        : gob_column(geometry.x_shift), gob_base(row + ((x >> kGobSizeXShift) << geometry.x_shift)),
          gob_x(GobX(x)) {}

    size_t Offset() const { return gob_base + gob_x; }

    // Moves on by step bytes (at most 64).
    void Advance(u32 step) {
        const u32 next = (gob_x | kGobYMask) + step;
        if (next & kGobCarry) {
            gob_base += size_t{1} << gob_column;
        }
        gob_x = next & kGobXMask;
    }

private:
    static constexpr u32 kGobXMask = 0x12F;
    static constexpr u32 kGobYMask = 0x0D0;
    static constexpr u32 kGobCarry = 0x200;

    u32 gob_column;
    size_t gob_base;
    u32 gob_x;
};

// Moves count bytes between the two spans when both ranges lie inside them;
// arguments the caller did not size correctly never touch other memory.
inline void CopyChecked(std::span<u8> output, size_t to, std::span<const u8> input, size_t from, size_t count) {
    if (to + count <= output.size() && from + count <= input.size()) {
        std::memcpy(output.data() + to, input.data() + from, count);
    }
}

// The largest power of two not above 16 that divides pitch: a unit of that
// size never crosses a 16-byte run of a GOB.
u32 CopyUnit(u32 pitch) {
    u32 unit = 16;
    while (pitch % unit != 0) {
        unit >>= 1;
    }
    return unit;
}

// Moves UNIT bytes; CHECKED copies only when both ranges lie inside their
// spans, the unchecked form is used once the whole image is known to fit.
template <bool CHECKED, u32 UNIT>
inline void CopyUnitBytes(std::span<u8> output, size_t to, std::span<const u8> input, size_t from) {
    if constexpr (CHECKED) {
        CopyChecked(output, to, input, from, UNIT);
    } else {
        std::memcpy(output.data() + to, input.data() + from, UNIT);
    }
}

// Moves every row of the image in units of UNIT bytes.
template <bool TO_LINEAR, bool CHECKED, u32 UNIT>
void SwizzleRows(std::span<u8> output, std::span<const u8> input, const Geometry& geometry, u32 pitch, u32 height,
                 u32 depth) {
    for (u32 z = 0; z < depth; ++z) {
        const u32 slice = geometry.Slice(z);
        for (u32 y = 0; y < height; ++y) {
            RowCursor cursor(geometry, slice + geometry.Row(y), 0);
            const size_t linear_row = (static_cast<size_t>(z) * height + y) * pitch;
            for (u32 x = 0; x < pitch; x += UNIT) {
                if constexpr (TO_LINEAR) {
                    CopyUnitBytes<CHECKED, UNIT>(output, linear_row + x, input, cursor.Offset());
                } else {
                    CopyUnitBytes<CHECKED, UNIT>(output, cursor.Offset(), input, linear_row + x);
                }
                cursor.Advance(UNIT);
            }
        }
    }
}

template <bool TO_LINEAR, u32 UNIT>
void SwizzleRows(std::span<u8> output, std::span<const u8> input, const Geometry& geometry, u32 pitch, u32 height,
                 u32 depth, bool checked) {
    if (checked) {
        SwizzleRows<TO_LINEAR, true, UNIT>(output, input, geometry, pitch, height, depth);
    } else {
        SwizzleRows<TO_LINEAR, false, UNIT>(output, input, geometry, pitch, height, depth);
    }
}

// Whether every byte the image moves lies inside both spans, its
// block-linear offsets staying below 2^32 (so none of them wraps).
bool ImageFitsSpans(size_t tiled_span, size_t linear_span, u32 stride, u32 pitch, u32 height, u32 depth,
                    u32 block_height, u32 block_depth) {
    const u64 gobs_in_x = DivCeil(stride, 1U << kGobSizeXShift);
    const u64 blocks_y = DivCeil(height, (1U << kGobSizeYShift) << block_height);
    const u64 blocks_z = DivCeil(depth, 1U << block_depth);
    const u32 block_shift = kGobSizeShift + block_height + block_depth;
    if (block_shift >= 32 || gobs_in_x * blocks_y * blocks_z >= (u64{1} << (32 - block_shift))) {
        return false;
    }
    const u64 footprint = (gobs_in_x * blocks_y * blocks_z) << block_shift;
    const u64 linear_size = u64{pitch} * height * depth;
    return footprint <= tiled_span && linear_size <= linear_span;
}

template <bool TO_LINEAR>
void SwizzleImpl(std::span<u8> output, std::span<const u8> input, u32 bytes_per_pixel, u32 width, u32 height,
                 u32 depth, u32 block_height, u32 block_depth, u32 stride_alignment) {
    const u32 pitch = bytes_per_pixel * width;
    if (height == 0 || pitch == 0) {
        return;
    }
    const u32 alignment = 1U << stride_alignment;
    const u32 stride = AlignUp(width, alignment) * bytes_per_pixel;
    const Geometry geometry(stride, height, block_height, block_depth);
    const size_t tiled_span = TO_LINEAR ? input.size() : output.size();
    const size_t linear_span = TO_LINEAR ? output.size() : input.size();
    const bool checked = !ImageFitsSpans(tiled_span, linear_span, stride, pitch, height, depth, block_height,
                                         block_depth);
    switch (CopyUnit(pitch)) {
    case 16:
        return SwizzleRows<TO_LINEAR, 16>(output, input, geometry, pitch, height, depth, checked);
    case 8:
        return SwizzleRows<TO_LINEAR, 8>(output, input, geometry, pitch, height, depth, checked);
    case 4:
        return SwizzleRows<TO_LINEAR, 4>(output, input, geometry, pitch, height, depth, checked);
    case 2:
        return SwizzleRows<TO_LINEAR, 2>(output, input, geometry, pitch, height, depth, checked);
    default:
        return SwizzleRows<TO_LINEAR, 1>(output, input, geometry, pitch, height, depth, checked);
    }
}

bool ValidElementSize(u32 bytes_per_pixel) {
    switch (bytes_per_pixel) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 8:
    case 12:
    case 16:
        return true;
    default:
        return false;
    }
}

std::size_t SideSize(std::span<u8> side) {
    return side.size();
}
std::size_t SideSize(std::span<const u8> side) {
    return side.size();
}
std::size_t SideSize(const SubrectSide& side) {
    return side.Size();
}

// Element moves between two spans.
struct SpanMover {
    static constexpr bool kWholeRuns = false;
    std::span<u8> output;
    std::span<const u8> input;
    bool Move(size_t to, size_t from, size_t count) {
        CopyChecked(output, to, input, from, count);
        return true;
    }
};

// What the movers between two sides share: the sides, their sizes and the
// bound on the bytes moved.
class SidesMover {
protected:
    SidesMover(SubrectSide& output_, SubrectSide& input_, u64 bound_)
        : output{output_}, input{input_}, output_size{output_.Size()}, input_size{input_.Size()}, bound{bound_} {}

    enum class Take { Outside, Stop, Move };
    // Outside: the element lies past a side and does not move; Stop: the
    // bound is reached.
    Take Admit(size_t to, size_t from, size_t count) {
        if (to + count > output_size || from + count > input_size) {
            return Take::Outside;
        }
        if (moved + count > bound) {
            return Take::Stop;
        }
        moved += count;
        return Take::Move;
    }

    SubrectSide& output;
    SubrectSide& input;

private:
    const size_t output_size;
    const size_t input_size;
    const u64 bound;
    u64 moved = 0;
};

// Element moves between two sides, joined into runs as SubrectSide says;
// the run still pending moves when the mover goes.
class SideMover : SidesMover {
public:
    static constexpr bool kWholeRuns = false;
    SideMover(SubrectSide& output_, SubrectSide& input_)
        : SidesMover(output_, input_, SubrectSide::kMaxSharedSideBytes) {}
    SideMover(const SideMover&) = delete;
    SideMover& operator=(const SideMover&) = delete;
    ~SideMover() { Flush(); }

    // False, moving nothing, once kMaxSharedSideBytes have moved.
    bool Move(size_t to, size_t from, size_t count) {
        const Take take = Admit(to, from, count);
        if (take != Take::Move) {
            return take == Take::Outside;
        }
        if (to == next_to && from == next_from && InPage(to, count, output_page) &&
            InPage(from, count, input_page)) {
            run_length += count;
            next_to += count;
            next_from += count;
            return true;
        }
        Flush();
        u8 element[16];
        input.Read(from, element, count);
        output.Write(to, element, count);
        next_to = run_to = to + count;
        next_from = run_from = from + count;
        output_page = InPage(to, count, to / kPage) ? to / kPage : kNoPage;
        input_page = InPage(from, count, from / kPage) ? from / kPage : kNoPage;
        return true;
    }

private:
    static constexpr size_t kPage = SubrectSide::kRunPage;
    static constexpr size_t kNoPage = ~size_t{0};

    static bool InPage(size_t offset, size_t count, size_t page) {
        return offset / kPage == page && (offset + count - 1) / kPage == page;
    }
    void Flush() {
        if (run_length != 0) {
            input.Read(run_from, run.data(), run_length);
            output.Write(run_to, run.data(), run_length);
            run_length = 0;
        }
    }

    size_t next_to = kNoPage;
    size_t next_from = kNoPage;
    size_t run_to = 0;
    size_t run_from = 0;
    size_t run_length = 0;
    size_t output_page = kNoPage;
    size_t input_page = kNoPage;
    std::array<u8, kPage> run;
};

// Element moves between two sides that share no memory, so that the order
// of the reads against the writes cannot change a byte: reads that run on
// in the input join into one, writes that run on in the output too (a
// linear row moves whole), through a buffer of kBuffer bytes; what is
// pending moves when the mover goes.
class ApartMover : SidesMover {
public:
    static constexpr bool kWholeRuns = true;
    ApartMover(SubrectSide& output_, SubrectSide& input_)
        : SidesMover(output_, input_, SubrectSide::kMaxSideBytes), buffer(kBuffer) {}
    ApartMover(const ApartMover&) = delete;
    ApartMover& operator=(const ApartMover&) = delete;
    ~ApartMover() { Flush(); }

    // False, moving nothing, once kMaxSideBytes have moved.
    bool Move(size_t to, size_t from, size_t count) {
        const Take take = Admit(to, from, count);
        if (take != Take::Move) {
            return take == Take::Outside;
        }
        if (filled + count > buffer.size()) {
            Flush();
        }
        if (read_length != 0 && from != read_from + read_length) {
            FlushRead();
        }
        if (write_length != 0 && to != write_to + write_length) {
            Flush();
        }
        if (read_length == 0) {
            read_from = from;
            read_at = filled;
        }
        if (write_length == 0) {
            write_to = to;
            write_at = filled;
        }
        read_length += count;
        write_length += count;
        filled += count;
        return true;
    }

private:
    static constexpr size_t kBuffer = 64 * 1024;

    void FlushRead() {
        if (read_length != 0) {
            input.Read(read_from, buffer.data() + read_at, read_length);
            read_length = 0;
        }
    }
    // Every pending read first: the writes take what they brought.
    void Flush() {
        FlushRead();
        if (write_length != 0) {
            output.Write(write_to, buffer.data() + write_at, write_length);
            write_length = 0;
        }
        filled = 0;
    }

    std::vector<u8> buffer;
    size_t filled = 0;
    size_t read_from = 0;
    size_t read_at = 0;
    size_t read_length = 0;
    size_t write_to = 0;
    size_t write_at = 0;
    size_t write_length = 0;
};

// False when the mover stopped the walk.
template <bool TO_LINEAR, u32 BYTES_PER_PIXEL, typename Out, typename In, typename Mover>
bool SubrectImpl(Out&& output, In&& input, Mover& mover, u32 width, u32 height, u32 depth, u32 origin_x,
                 u32 origin_y, u32 extent_x, u32 line_count, u32 block_height, u32 block_depth, u32 pitch) {
    const u32 stride = width * BYTES_PER_PIXEL;
    const Geometry geometry(stride, height, block_height, block_depth);
    const u32 lines_per_slice = std::min(line_count, height - origin_y);
    if (lines_per_slice == 0 || origin_y >= height) {
        return true;
    }
    // Only elements wholly inside the linear side are moved, and its rows
    // lie further on with each line: the walk ends where that side does, so
    // a guest's extent or line count far past it costs nothing.
    const size_t linear_size = TO_LINEAR ? SideSize(output) : SideSize(input);
    const size_t tiled_size = TO_LINEAR ? SideSize(input) : SideSize(output);
    u32 remaining = line_count;
    for (u32 z = 0; z < depth && remaining > 0; ++z) {
        const u32 slice = geometry.Slice(z);
        const u32 lines = std::min(remaining, lines_per_slice);
        for (u32 line = 0; line < lines; ++line) {
            RowCursor cursor(geometry, slice + geometry.Row(origin_y + line), origin_x * BYTES_PER_PIXEL);
            const size_t linear_row = static_cast<size_t>(z) * height * pitch + static_cast<size_t>(line) * pitch;
            if (linear_row >= linear_size) {
                return true;
            }
            const size_t columns = std::min<size_t>(extent_x, (linear_size - linear_row) / BYTES_PER_PIXEL);
            for (size_t column = 0; column < columns;) {
                // Offsets grow along a block-linear row: from the first
                // element past that side's end none of the row moves.
                const size_t offset = cursor.Offset();
                if (offset + BYTES_PER_PIXEL > tiled_size) {
                    break;
                }
                // A mover that may take the elements of a 16-byte block-linear
                // run at once gets them so (sizes dividing 16 never straddle
                // a run).
                size_t count = 1;
                if constexpr (Mover::kWholeRuns && 16 % BYTES_PER_PIXEL == 0) {
                    count = std::min({(16 - offset % 16) / BYTES_PER_PIXEL, columns - column,
                                      (tiled_size - offset) / BYTES_PER_PIXEL});
                }
                const size_t linear = linear_row + column * BYTES_PER_PIXEL;
                const size_t bytes = count * BYTES_PER_PIXEL;
                const bool going = TO_LINEAR ? mover.Move(linear, offset, bytes) : mover.Move(offset, linear, bytes);
                if (!going) {
                    return false;
                }
                cursor.Advance(static_cast<u32>(bytes));
                column += count;
            }
        }
        remaining -= lines;
    }
    return true;
}

// Dispatches once per call to the loop of the element size.
template <bool TO_LINEAR, typename Out, typename In, typename Mover>
bool Subrect(Out&& output, In&& input, Mover& mover, u32 bytes_per_pixel, u32 width, u32 height, u32 depth,
             u32 origin_x, u32 origin_y, u32 extent_x, u32 line_count, u32 block_height, u32 block_depth,
             u32 pitch) {
    const bool valid = ValidElementSize(bytes_per_pixel);
    ASSERT_MSG(valid, "Invalid bytes_per_pixel={}", bytes_per_pixel);
    if (!valid) {
        return true;
    }
    const auto run = [&]<u32 SIZE>() {
        return SubrectImpl<TO_LINEAR, SIZE>(output, input, mover, width, height, depth, origin_x, origin_y, extent_x, line_count,
                                     block_height, block_depth, pitch);
    };
    switch (bytes_per_pixel) {
    case 1:
        return run.template operator()<1>();
    case 2:
        return run.template operator()<2>();
    case 3:
        return run.template operator()<3>();
    case 4:
        return run.template operator()<4>();
    case 6:
        return run.template operator()<6>();
    case 8:
        return run.template operator()<8>();
    case 12:
        return run.template operator()<12>();
    default:
        return run.template operator()<16>();
    }
}

// A rectangle between two sides with the mover their sharing allows.
template <bool TO_LINEAR>
bool SidesSubrect(SubrectSide& output, SubrectSide& input, bool sides_apart, u32 bytes_per_pixel, u32 width,
                  u32 height, u32 depth, u32 origin_x, u32 origin_y, u32 extent_x, u32 line_count,
                  u32 block_height, u32 block_depth, u32 pitch) {
    const auto walk = [&](auto& mover) {
        return Subrect<TO_LINEAR>(output, input, mover, bytes_per_pixel, width, height, depth, origin_x, origin_y,
                                  extent_x, line_count, block_height, block_depth, pitch);
    };
    if (sides_apart) {
        ApartMover mover{output, input};
        return walk(mover);
    }
    SideMover mover{output, input};
    return walk(mover);
}

} // namespace

u32 BlockLinearOffset(u32 x, u32 y, u32 z, u32 stride, u32 height, u32 block_height, u32 block_depth) {
    const Geometry geometry(stride, height, block_height, block_depth);
    return geometry.Slice(z) + geometry.Row(y) + geometry.Column(x);
}

void UnswizzleTexture(std::span<u8> output, std::span<const u8> input, u32 bytes_per_pixel, u32 width, u32 height,
                      u32 depth, u32 block_height, u32 block_depth, u32 stride_alignment) {
    SwizzleImpl<true>(output, input, bytes_per_pixel, width, height, depth, block_height, block_depth,
                      stride_alignment);
}

void SwizzleTexture(std::span<u8> output, std::span<const u8> input, u32 bytes_per_pixel, u32 width, u32 height,
                    u32 depth, u32 block_height, u32 block_depth, u32 stride_alignment) {
    SwizzleImpl<false>(output, input, bytes_per_pixel, width, height, depth, block_height, block_depth,
                       stride_alignment);
}

void SwizzleSubrect(std::span<u8> output, std::span<const u8> input, u32 bytes_per_pixel, u32 width, u32 height,
                    u32 depth, u32 origin_x, u32 origin_y, u32 extent_x, u32 line_count, u32 block_height,
                    u32 block_depth, u32 pitch) {
    SpanMover mover{output, input};
    Subrect<false>(output, input, mover, bytes_per_pixel, width, height, depth, origin_x, origin_y,
        extent_x, line_count, block_height, block_depth, pitch);
}

void UnswizzleSubrect(std::span<u8> output, std::span<const u8> input, u32 bytes_per_pixel, u32 width, u32 height,
                      u32 depth, u32 origin_x, u32 origin_y, u32 extent_x, u32 line_count, u32 block_height,
                      u32 block_depth, u32 pitch) {
    SpanMover mover{output, input};
    Subrect<true>(output, input, mover, bytes_per_pixel, width, height, depth, origin_x, origin_y,
        extent_x, line_count, block_height, block_depth, pitch);
}

bool SwizzleSubrect(SubrectSide& output, SubrectSide& input, u32 bytes_per_pixel, u32 width, u32 height,
                    u32 depth, u32 origin_x, u32 origin_y, u32 extent_x, u32 line_count, u32 block_height,
                    u32 block_depth, u32 pitch, bool sides_apart) {
    return SidesSubrect<false>(output, input, sides_apart, bytes_per_pixel, width, height, depth, origin_x,
                               origin_y, extent_x, line_count, block_height, block_depth, pitch);
}

bool UnswizzleSubrect(SubrectSide& output, SubrectSide& input, u32 bytes_per_pixel, u32 width, u32 height,
                      u32 depth, u32 origin_x, u32 origin_y, u32 extent_x, u32 line_count, u32 block_height,
                      u32 block_depth, u32 pitch, bool sides_apart) {
    return SidesSubrect<true>(output, input, sides_apart, bytes_per_pixel, width, height, depth, origin_x,
                              origin_y, extent_x, line_count, block_height, block_depth, pitch);
}

u32 CalculateSize(bool tiled, u32 bytes_per_pixel, u32 width, u32 height, u32 depth, u32 block_height,
                  u32 block_depth) {
    if (!tiled) {
        return bytes_per_pixel * width * height * depth;
    }
    const u32 row_bytes = AlignUp(bytes_per_pixel * width, 1U << kGobSizeXShift);
    const u32 rows = AlignUp(height, (1U << kGobSizeYShift) << block_height);
    const u32 slices = AlignUp(depth, 1U << block_depth);
    return row_bytes * rows * slices;
}

u32 GetGOBOffset(u32 width, u32 /*height*/, u32 dst_x, u32 dst_y, u32 block_height, u32 bytes_per_pixel) {
    const u32 x_per_gob = (1U << kGobSizeXShift) / bytes_per_pixel;
    const u32 x_blocks = DivCeil(width, x_per_gob);
    const u32 y_block = (1U << kGobSizeYShift) << block_height;
    return ((dst_y / y_block) * x_blocks + dst_x / x_per_gob) * ((1U << kGobSizeShift) << block_height) +
           ((dst_y % y_block) >> kGobSizeYShift) * (1U << kGobSizeShift);
}

} // namespace Tegra::Texture
