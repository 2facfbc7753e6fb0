/*
 * Collects copy-engine register writes and, when the launch register is written, runs the copy
 * they describe. The raw words are decoded once into a snapshot, regs, which the copy routines
 * then read; the launch bits pick one routine by the number of lines and the layout of each side.
 * Conversions between pitch and block-linear are offered to the rasterizer's accelerator first and
 * otherwise done on the CPU, directly through guest memory views or, for long ranges with no
 * direct span, in pieces through DmaSides. The scratch vectors are members reused from launch to
 * launch, so their contents mean nothing between copies. A rasterizer must be bound before the
 * first launch, and the semaphore is released last, once the copy routine has returned.
 */
#include "video_core/engines/maxwell_dma.h"

#include <algorithm>
#include <cstring>
#include <bit>
#include <limits>

#include "common/assert.h"
#include "common/logging/log.h"
#include "core/guest_memory.h"
#include "video_core/engines/copy_engine_sides.h"
#include "video_core/engines/pitch_lines.h"
#include "video_core/memory_manager.h"
#include "video_core/pte_kind.h"
#include "video_core/query_cache/types.h"
#include "video_core/rasterizer_interface.h"
#include "video_core/textures/decoders.h"

namespace Tegra::Engines {
namespace {

using Core::Memory::GuestMemoryFlags;
// Used for the source views in this file; ScopedGuestBytes is used for the destinations.
template <GuestMemoryFlags FLAGS>
using GuestBytes = Core::Memory::GuestMemory<MemoryManager, u8, FLAGS>;
template <GuestMemoryFlags FLAGS>
using ScopedGuestBytes = Core::Memory::GuestMemoryScoped<MemoryManager, u8, FLAGS>;

// Has to stay a multiple of four: FillWithConstant writes the same chunk repeatedly, and each
// repeat must begin at the first byte of the 32-bit constant.
constexpr u32 kFillChunk = 64 * 1024; // bytes of a constant fill written at once
// Only a line strictly longer than this leaves the buffered path in CopySingleLine; exactly 1 MiB
// still goes through read_buffer.
constexpr u32 kLinePiece = 1U << 20;  // bytes of a long line moved at once

// The position of a 16-byte unit of a 64-byte-wide, 8-row pitch tile inside
// a GOB: bit 6 moves to bit 4, bit 4 to bit 5, bits 7-8 to bits 6-7 and bit
// 5 to bit 8.
constexpr u64 GobShuffle(u64 address) {
    // Only bits 4 to 8 move; the low four bits and everything from bit 9 up stay, so a unit never
    // leaves its 512-byte GOB. For example 0x1250 keeps 0x1200, its bit 6 becomes 0x10 and its bit
    // 4 becomes 0x20, giving 0x1230.
    return (address & ~u64{0x1F0}) | ((address & 0x40) >> 2) | ((address & 0x10) << 1) |
           ((address & 0x180) >> 1) | ((address & 0x20) << 3);
}

// Only the low eight bits of the high word count, which keeps the result within 40 bits: high
// 0x101 with low 0x2000 gives 0x100002000.
u64 Address40(u32 high, u32 low) {
    return (u64{high} & 0xFF) << 32 | low;
}

// Widening before the negation matters for the lowest s32, whose positive value does not fit in
// s32; it comes out as 0x80000000.
u32 Magnitude(s32 value) {
    return value < 0 ? static_cast<u32>(-static_cast<s64>(value)) : static_cast<u32>(value);
}

// Sizes the guest asks for are 32-bit quantities; a product beyond that is
// reported and the copy skipped instead of wrapping onto a smaller range.
bool FitsCopySize(u64 size, const char* what) {
    // Callers must form the product in 64 bits before passing it, or it would already have
    // wrapped. A size of exactly 4 GiB is refused, one byte less is accepted.
    if (size <= std::numeric_limits<u32>::max()) {
        return true;
    }
    LOG_ERROR(HW_GPU, "Copy engine: {} of {} bytes is larger than 4 GiB; copy skipped", what, size);
    return false;
}

// Whether a view of the range would need a host copy longer than a piece:
// such a side goes through DmaSides instead.
bool NeedsPieces(MemoryManager& memory, u64 address, u64 size) {
    // The size test comes first, so short ranges never pay for a span lookup. A long range that
    // GetSpan can give as one host pointer stays on the direct path as well.
    return size > DmaSides::kSidePiece && memory.GetSpan(address, static_cast<std::size_t>(size)) == nullptr;
}

// A rectangle between sides reached in pieces stops after a bound of bytes.
void ReportIfStopped(bool whole, bool apart) {
    // The bound depends on whether the two sides were treated as apart, so the caller must pass
    // the same flag it gave the copy for the figure in the log to be right.
    if (!whole) {
        LOG_ERROR(HW_GPU, "Copy engine: a surface copy through pieces stopped after {} bytes; the rest skipped",
                  apart ? Texture::SubrectSide::kMaxSideBytes : Texture::SubrectSide::kMaxSharedSideBytes);
    }
}

// Hands the surface to the accelerator in the units the guest wrote: width and x are not shifted
// down to elements as the CPU paths do, which is why the pixel size is fixed at one byte. The
// block size goes over as the raw word, and the operand's bit fields split it.
DMA::ImageOperand ImageOperandOf(const MaxwellDMA::Parameters& params, u64 address) {
    DMA::ImageOperand operand{};
    operand.bytes_per_pixel = 1;
    operand.params.params_word = params.block_size_word;
    operand.width = params.width;
    operand.height = params.height;
    operand.depth = params.depth;
    operand.layer = params.layer;
    operand.x = params.origin_x;
    operand.y = params.origin_y;
    operand.address = address;
    return operand;
}

} // namespace

// Reads six consecutive words, so the pointer must have that many behind it. A block size word of
// 0x410 gives width 0, height 1 and depth 4, that is 1, 2 and 16 GOBs; an origin word of
// 0x00200040 gives x 64 and y 32.
MaxwellDMA::Parameters MaxwellDMA::Parameters::FromWords(const u32* words) {
    Parameters params{};
    params.block_size_word = words[0];
    params.block_size = {words[0] & 0xF, (words[0] >> 4) & 0xF, (words[0] >> 8) & 0xF};
    params.width = words[1];
    params.height = words[2];
    params.depth = words[3];
    params.layer = words[4];
    params.origin_x = words[5] & 0xFFFF;
    params.origin_y = words[5] >> 16;
    return params;
}

// Decodes everything a launch needs in one go, so later register writes cannot change a copy
// halfway.
MaxwellDMA::Regs MaxwellDMA::Regs::FromWords(const std::array<u32, NUM_REGS>& words) {
    Regs regs{};
    regs.launch.raw = words[LAUNCH];
    regs.offset_in = Address40(words[OFFSET_IN_HIGH], words[OFFSET_IN_LOW]);
    regs.offset_out = Address40(words[OFFSET_OUT_HIGH], words[OFFSET_OUT_LOW]);
    // Pitches are signed: a negative one makes each line start below the one before.
    regs.pitch_in = static_cast<s32>(words[PITCH_IN]);
    regs.pitch_out = static_cast<s32>(words[PITCH_OUT]);
    regs.line_length_in = words[LINE_LENGTH_IN];
    regs.line_count = words[LINE_COUNT];
    regs.remap_const_a = words[REMAP_CONST_A];
    // The component word packs several fields. With 0x01030004 the x source is 4 (constant A), the
    // component size is 3 + 1 = 4 bytes and the component count is 1 + 1 = 2.
    regs.dst_x_source = words[REMAP_COMPONENTS] & 7;
    regs.component_size_minus_one = (words[REMAP_COMPONENTS] >> 16) & 3;
    regs.dst_component_count_minus_one = (words[REMAP_COMPONENTS] >> 24) & 3;
    regs.dst_params = Parameters::FromWords(&words[DST_PARAMS]);
    regs.src_params = Parameters::FromWords(&words[SRC_PARAMS]);
    regs.semaphore_address = Address40(words[SEMAPHORE_ADDRESS_HIGH], words[SEMAPHORE_ADDRESS_LOW]);
    regs.semaphore_payload = words[SEMAPHORE_PAYLOAD];
    return regs;
}

MaxwellDMA::MaxwellDMA(MemoryManager& memory_manager_) : memory_manager{memory_manager_} {
    // LAUNCH is the one register whose write does more than store a word, so it alone is marked
    // for execution.
    execution_mask.reset();
    execution_mask[LAUNCH] = true;
}

MaxwellDMA::~MaxwellDMA() = default;

// The pointer is kept but not owned, and the rasterizer has to outlive the launches that use it.
void MaxwellDMA::BindRasterizer(ZirerOvod::RasterizerInterface* rasterizer_) {
    rasterizer = rasterizer_;
}

// Returns whether the word was stored, so that CallMethod does not act on a rejected write.
bool MaxwellDMA::StoreRegister(u32 method, u32 argument) {
    if (method >= NUM_REGS) {
        ASSERT_MSG(false, "Invalid MaxwellDMA register");
        return false;
    }
    words[method] = argument;
    return true;
}

void MaxwellDMA::CallMethod(Core::System&, u32 method, u32 argument, bool) {
    // The word is stored before Launch runs, because Launch decodes its control bits from the
    // register file and not from the argument.
    if (StoreRegister(method, argument) && method == LAUNCH) {
        Launch();
    }
}

// The method does not advance: each word goes to the same register in turn. A series aimed at
// LAUNCH therefore launches once per word, while for other registers the last word is what
// remains.
void MaxwellDMA::CallMultiMethod(Core::System& system, u32 method, const u32* base_start, u32 amount,
                                 u32 methods_pending) {
    for (u32 i = 0; i < amount; ++i) {
        CallMethod(system, method, base_start[i], methods_pending - i <= 1);
    }
}

void MaxwellDMA::ConsumeSinkImpl(Core::System&) {
    // Applied in the order they were queued, so the latest write to a register wins.
    for (const auto& [method, argument] : method_sink) {
        StoreRegister(method, argument);
    }
    method_sink.clear();
}

void MaxwellDMA::Launch() {
    // Must come before anything else here, since the copy routines, ElementsOf and
    // ReleaseSemaphore take their parameters from this snapshot.
    regs = Regs::FromWords(words);
    const LaunchDMA launch = regs.launch;
    ASSERT_MSG(launch.interrupt_type == 0, "launch.interrupt_type == LaunchDMA::InterruptType::NONE");
    // Without a rasterizer neither the copy nor the semaphore release happens, as both go through
    // it.
    if (rasterizer == nullptr) {
        ASSERT_MSG(false, "Copy engine launched before a rasterizer was bound");
        return;
    }
    // The layout bits are read for multi-line launches only; a single line is classified by the
    // kind of its pages in CopySingleLine.
    const bool src_pitch = launch.src_memory_layout != 0;
    const bool dst_pitch = launch.dst_memory_layout != 0;
    if (launch.multi_line_enable) {
        memory_manager.FlushCaching();
        if (!src_pitch && !dst_pitch) {
            CopyBlockLinearToBlockLinear();
        } else if (src_pitch && dst_pitch) {
            CopyPitchToPitch();
        } else if (!src_pitch) {
            CopyBlockLinearToPitch();
        } else {
            CopyPitchToBlockLinear();
        }
    } else if (launch.remap_enable && regs.dst_x_source == 4) {
        // Reached only for a single line whose x component comes from constant A. In launches with
        // several lines the remap fields serve to set the element size instead.
        FillWithConstant();
    } else {
        CopySingleLine();
    }
    // Comes after the copy so that the release is not issued ahead of the data it announces. A
    // copy routine that gives up returns to this point too, so a skipped copy still releases its
    // semaphore.
    ReleaseSemaphore();
}

void MaxwellDMA::CopyPitchToPitch() {
    // A copy moving more bytes than the address space holds cannot fit in
    // it; walking its up to 2^32 lines would hold the GPU thread for hours.
    const u64 space_end = u64{1} << memory_manager.AddressSpaceBits();
    // Two 32-bit factors always fit in 64 bits, so the product cannot wrap. With 40 address bits,
    // 2^20 lines of 2^20 bytes equal the space exactly and still pass.
    const u64 total = u64{regs.line_count} * regs.line_length_in;
    if (total > space_end) {
        LOG_ERROR(HW_GPU, "Copy engine: {} pitch lines of {} bytes move more than the {}-byte address space; "
                  "copy skipped", regs.line_count, regs.line_length_in, space_end);
        return;
    }
    PitchLines::Copy(memory_manager, {regs.offset_in, regs.offset_out, regs.pitch_in, regs.pitch_out,
                                      regs.line_length_in, regs.line_count});
}

// The remap element is the component size times the component count, so two components of 4 bytes
// make an 8-byte element.
MaxwellDMA::Elements MaxwellDMA::ElementsOf(std::initializer_list<u32> values) const {
    return DeduceElements(regs.launch.remap_enable != 0,
                          (regs.component_size_minus_one + 1) * (regs.dst_component_count_minus_one + 1), values);
}

// Without remap, element size is a matter of speed and alignment: wider elements mean fewer moves,
// but widths, origins and addresses must all divide evenly. Values 1024, 256, 0 and 0x1008 have
// 10, 8, none and 3 trailing zero bits, so the shift is 3, elements are 8 bytes and a width of
// 1024 becomes 128.
MaxwellDMA::Elements MaxwellDMA::DeduceElements(bool remap, u32 remap_bytes, std::initializer_list<u32> values) {
    if (remap) {
        // Remapped widths and origins are already counted in elements, hence a shift of zero.
        return {remap_bytes, 0};
    }
    u32 shift = 4;
    for (const u32 value : values) {
        // Zero is a multiple of every element size and must not narrow the choice. If all values
        // are zero the element stays at 16 bytes.
        if (value != 0) {
            shift = std::min<u32>(shift, static_cast<u32>(std::countr_zero(value)));
        }
    }
    return {1U << shift, shift};
}

// Tries the accelerator, then unswizzles on the CPU. Source and destination are judged together:
// if either needs pieces, both are accessed through DmaSides.
void MaxwellDMA::CopyBlockLinearToPitch() {
    const Parameters& src = regs.src_params;
    const u32 dst_pitch = Magnitude(regs.pitch_out);
    const DMA::ImageCopy copy{regs.line_length_in, regs.line_count};
    const DMA::BufferOperand buffer{dst_pitch, regs.line_length_in, regs.line_count, regs.offset_out};
    if (rasterizer->AccessAccelerateDMA().ImageToBuffer(copy, ImageOperandOf(src, regs.offset_in), buffer)) {
        return;
    }
    UNIMPLEMENTED_IF(regs.src_params.block_size.width != 0);
    UNIMPLEMENTED_IF(regs.src_params.block_size.depth != 0);
    UNIMPLEMENTED_IF(regs.src_params.block_size.depth == 0 && regs.src_params.depth != 1);

    // The low 32 bits of the address are enough, since only its alignment up to 16 bytes matters.
    const Elements elements =
        ElementsOf({src.width, regs.line_length_in, src.origin_x, static_cast<u32>(regs.offset_in)});
    const u32 width = src.width >> elements.shift;
    const u32 x_offset = src.origin_x >> elements.shift;
    const u32 x_elements = regs.line_length_in >> elements.shift;
    const u32 src_size = Texture::CalculateSize(true, elements.bytes_per_element, width, src.height, src.depth,
                                                src.block_size.height, src.block_size.depth);
    // Counts a full pitch for each line, the last included. A pitch of 0x10000 over 0x10000 lines
    // reaches 4 GiB and is refused by the next check.
    const u64 dst_size = u64{dst_pitch} * regs.line_count;
    if (!FitsCopySize(dst_size, "pitch destination")) {
        return;
    }
    if (NeedsPieces(memory_manager, regs.offset_in, src_size) ||
        NeedsPieces(memory_manager, regs.offset_out, dst_size)) {
        // The last argument follows the flags of the direct path: true where that path uses
        // SafeRead, false where it uses UnsafeRead. Keep the two paths in step when changing
        // either.
        DmaSides::GuestPages source(memory_manager, regs.offset_in, src_size, true);
        DmaSides::GuestPages destination(memory_manager, regs.offset_out, dst_size, false);
        const bool apart = DmaSides::Apart(memory_manager, regs.offset_in, src_size, regs.offset_out, dst_size);
        const bool whole = Texture::UnswizzleSubrect(destination, source, elements.bytes_per_element, width,
                                                     src.height, src.depth, x_offset, src.origin_y, x_elements,
                                                     regs.line_count, src.block_size.height, src.block_size.depth,
                                                     dst_pitch, apart);
        ReportIfStopped(whole, apart);
        // Called even if the copy stopped at its bound.
        destination.Finish();
        return;
    }
    const GuestBytes<GuestMemoryFlags::SafeRead> source(memory_manager, regs.offset_in, src_size, &read_buffer);
    // The view spans dst_pitch bytes per line while the copy fills only the line length, so the
    // range can hold bytes that are not part of the rectangle.
    ScopedGuestBytes<GuestMemoryFlags::UnsafeReadCachedWrite> destination(memory_manager, regs.offset_out,
                                                                          dst_size, &write_buffer);
    Texture::UnswizzleSubrect({destination.data(), destination.size()}, {source.data(), source.size()},
                              elements.bytes_per_element, width, src.height, src.depth, x_offset, src.origin_y,
                              x_elements, regs.line_count, src.block_size.height, src.block_size.depth,
                              dst_pitch);
}

// The caller must have checked the packed size first, because it sizes read_buffer. The returned
// span points into that buffer and holds only until the buffer is used again; the destination view
// uses write_buffer, so both can be live together.
std::span<const u8> MaxwellDMA::GatherLines() {
    // A negative pitch walks down through memory: each line is fetched on
    // its own and packed, so nothing outside the lines is read.
    read_buffer.resize(u64{regs.line_count} * regs.line_length_in);
    for (u32 line = 0; line < regs.line_count; ++line) {
        const u64 address = regs.offset_in + static_cast<u64>(static_cast<s64>(line) * regs.pitch_in);
        memory_manager.ReadBlock(address, read_buffer.data() + u64{line} * regs.line_length_in,
                                 regs.line_length_in, VideoCommon::CacheType::All);
    }
    return read_buffer;
}

// Swizzles pitch lines into a block-linear surface. The sign of the pitch decides how the source
// is obtained: a negative pitch gathers the lines one by one and packs them, any other reads one
// continuous range.
void MaxwellDMA::CopyPitchToBlockLinear() {
    const Parameters& dst = regs.dst_params;
    ASSERT_MSG(regs.dst_params.block_size.width == 0, "Block width is not one");
    UNIMPLEMENTED_IF(regs.dst_params.layer != 0);
    const DMA::ImageCopy copy{regs.line_length_in, regs.line_count};
    const DMA::BufferOperand buffer{static_cast<u32>(regs.pitch_in), regs.line_length_in, regs.line_count,
                                    regs.offset_in};
    if (rasterizer->AccessAccelerateDMA().BufferToImage(copy, buffer, ImageOperandOf(dst, regs.offset_out))) {
        return;
    }
    const Elements elements =
        ElementsOf({dst.width, regs.line_length_in, dst.origin_x, static_cast<u32>(regs.offset_out)});
    const u32 width = dst.width >> elements.shift;
    const u32 x_offset = dst.origin_x >> elements.shift;
    const u32 x_elements = regs.line_length_in >> elements.shift;
    const u32 dst_size = Texture::CalculateSize(true, elements.bytes_per_element, width, dst.height, dst.depth,
                                                dst.block_size.height, dst.block_size.depth);
    // Takes the source pitch as an argument because gathered lines are packed at the line length,
    // while lines read in place keep the guest's pitch.
    const auto swizzle = [&](std::span<const u8> source, u32 src_pitch) {
        ScopedGuestBytes<GuestMemoryFlags::UnsafeReadCachedWrite> destination(memory_manager, regs.offset_out,
                                                                              dst_size, &write_buffer);
        Texture::SwizzleSubrect({destination.data(), destination.size()}, source, elements.bytes_per_element,
                                width, dst.height, dst.depth, x_offset, dst.origin_y, x_elements, regs.line_count,
                                dst.block_size.height, dst.block_size.depth, src_pitch);
    };
    // The same conversion with the destination reached in pieces; any SubrectSide can be the
    // source, be it guest pages or gathered lines.
    const auto swizzle_pieces = [&](Texture::SubrectSide& source, u32 src_pitch, bool apart) {
        DmaSides::GuestPages destination(memory_manager, regs.offset_out, dst_size, false);
        const bool whole = Texture::SwizzleSubrect(destination, source, elements.bytes_per_element, width,
                                                   dst.height, dst.depth, x_offset, dst.origin_y, x_elements,
                                                   regs.line_count, dst.block_size.height, dst.block_size.depth,
                                                   src_pitch, apart);
        ReportIfStopped(whole, apart);
        destination.Finish();
    };
    const bool dst_pieces = NeedsPieces(memory_manager, regs.offset_out, dst_size);
    if (regs.pitch_in < 0) {
        const u64 packed_size = u64{regs.line_count} * regs.line_length_in;
        if (!FitsCopySize(packed_size, "pitch source")) {
            return;
        }
        // The gathered lines go into read_buffer only if they fit in one piece and the destination
        // has no need of pieces either.
        if (dst_pieces || packed_size > DmaSides::kSidePiece) {
            DmaSides::GatheredLines source(memory_manager, regs.offset_in, regs.pitch_in, regs.line_length_in,
                                           regs.line_count);
            // Whether scattered lines overlap the destination is not worked out, so the sides are
            // passed as not apart.
            swizzle_pieces(source, regs.line_length_in, false);
        } else {
            swizzle(GatherLines(), regs.line_length_in);
        }
        return;
    }
    // The lines' whole extent: the last one ends line_length bytes after its
    // start.
    const u32 src_pitch = static_cast<u32>(regs.pitch_in);
    // Four lines of 100 bytes at pitch 256 span 3 x 256 + 100 = 868 bytes, not 1024, so nothing
    // after the last line is read. Zero lines are handled separately because line_count - 1 would
    // wrap.
    const u64 src_size =
        regs.line_count == 0 ? 0 : u64{regs.line_count - 1} * src_pitch + regs.line_length_in;
    if (!FitsCopySize(src_size, "pitch source")) {
        return;
    }
    if (dst_pieces || NeedsPieces(memory_manager, regs.offset_in, src_size)) {
        DmaSides::GuestPages source(memory_manager, regs.offset_in, src_size, true);
        swizzle_pieces(source, src_pitch,
                       DmaSides::Apart(memory_manager, regs.offset_in, src_size, regs.offset_out, dst_size));
        return;
    }
    const GuestBytes<GuestMemoryFlags::SafeRead> source(memory_manager, regs.offset_in, src_size, &read_buffer);
    swizzle({source.data(), source.size()}, src_pitch);
}

// Goes through a linear intermediate rectangle: unswizzle all of the source, then swizzle it into
// the destination. Finishing the first half before the second starts keeps the result right when
// the two surfaces overlap.
void MaxwellDMA::CopyBlockLinearToBlockLinear() {
    const Parameters& src = regs.src_params;
    const Parameters& dst = regs.dst_params;
    UNIMPLEMENTED_IF(regs.src_params.block_size.width != 0);
    // Both surfaces share one element size, as the rectangle is written in the source's elements
    // and read back in the destination's. Widths of 1024 and 1000 allow at most 8 bytes, since
    // 1000 has three trailing zero bits.
    const Elements elements =
        ElementsOf({src.width, dst.width, regs.line_length_in, src.origin_x, dst.origin_x,
                        static_cast<u32>(regs.offset_in), static_cast<u32>(regs.offset_out)});
    const u32 bpe = elements.bytes_per_element;
    const u32 src_width = src.width >> elements.shift;
    const u32 dst_width = dst.width >> elements.shift;
    const u32 x_elements = regs.line_length_in >> elements.shift;
    const u32 src_size = Texture::CalculateSize(true, bpe, src_width, src.height, src.depth, src.block_size.height,
                                                src.block_size.depth);
    const u32 dst_size = Texture::CalculateSize(true, bpe, dst_width, dst.height, dst.depth, dst.block_size.height,
                                                dst.block_size.depth);
    // Without remap this equals the line length in bytes; with remap the line length counts
    // elements, so 64 elements of 8 bytes take 512 bytes.
    const u64 line_bytes = u64{x_elements} * bpe;
    if (!FitsCopySize(line_bytes * regs.line_count, "intermediate rectangle")) {
        return;
    }
    const u64 rectangle_size = line_bytes * regs.line_count;
    const u32 pitch = static_cast<u32>(line_bytes);
    // A large rectangle is reason enough for pieces, even if both surfaces have direct spans,
    // because the intermediate buffer itself would be too long.
    if (rectangle_size > DmaSides::kSidePiece || NeedsPieces(memory_manager, regs.offset_in, src_size) ||
        NeedsPieces(memory_manager, regs.offset_out, dst_size)) {
        // The whole source rectangle is taken before anything is written,
        // as through one intermediate buffer, keeping only its nonzero pages.
        DmaSides::SparseScratch rectangle(static_cast<std::size_t>(rectangle_size));
        bool whole = false;
        {
            // The inner scope ends the source's access before the destination is opened.
            DmaSides::GuestPages source(memory_manager, regs.offset_in, src_size, true);
            whole = Texture::UnswizzleSubrect(rectangle, source, bpe, src_width, src.height, src.depth,
                                              src.origin_x >> elements.shift, src.origin_y, x_elements,
                                              regs.line_count, src.block_size.height, src.block_size.depth, pitch,
                                              true); // the scratch is host memory of its own
        }
        // An incomplete rectangle is dropped whole, so the destination keeps its old contents and
        // does not receive a partial image.
        if (!whole) {
            ReportIfStopped(whole, true); // nothing written
            return;
        }
        DmaSides::GuestPages destination(memory_manager, regs.offset_out, dst_size, true);
        whole = Texture::SwizzleSubrect(destination, rectangle, bpe, dst_width, dst.height, dst.depth,
                                        dst.origin_x >> elements.shift, dst.origin_y, x_elements, regs.line_count,
                                        dst.block_size.height, dst.block_size.depth, pitch, true);
        ReportIfStopped(whole, true);
        destination.Finish();
        return;
    }
    // Rows the source does not fill read as zero, as in the pieced path.
    intermediate_buffer.assign(rectangle_size, 0);
    {
        // Scoped so that the source view is gone before the destination view is created.
        const GuestBytes<GuestMemoryFlags::SafeRead> source(memory_manager, regs.offset_in, src_size, &read_buffer);
        Texture::UnswizzleSubrect(intermediate_buffer, {source.data(), source.size()}, bpe, src_width, src.height,
                                  src.depth, src.origin_x >> elements.shift, src.origin_y, x_elements,
                                  regs.line_count, src.block_size.height, src.block_size.depth, pitch);
    }
    ScopedGuestBytes<GuestMemoryFlags::SafeReadCachedWrite> destination(memory_manager, regs.offset_out, dst_size,
                                                                        &write_buffer);
    Texture::SwizzleSubrect({destination.data(), destination.size()}, intermediate_buffer, bpe, dst_width,
                            dst.height, dst.depth, dst.origin_x >> elements.shift, dst.origin_y, x_elements,
                            regs.line_count, dst.block_size.height, dst.block_size.depth, pitch);
}

// Fills one line with constant A by building a chunk of the repeated pattern in read_buffer and
// writing it as often as needed.
void MaxwellDMA::FillWithConstant() {
    const u32 component_size = regs.component_size_minus_one + 1;
    ASSERT_MSG(component_size != 3, "component_size == 1 || component_size == 2 || component_size == 4");
    // The accelerator's clear takes a count of 32-bit words, so only 4-byte components can use it.
    // The guest memory write below runs whatever it returns.
    if (component_size == 4) {
        rasterizer->AccessAccelerateDMA().BufferClear(regs.offset_out, regs.line_length_in, regs.remap_const_a);
    }
    // The destination takes the first component_size x line_length bytes of
    // the repeated 32-bit constant, written in pieces of whole words.
    const u64 total = u64{component_size} * regs.line_length_in;
    // A total of 100002 bytes gives a piece of 65536 and a second write of 34466. For an empty
    // line the piece is zero, but so is the total, and neither loop runs.
    const u64 piece = std::min<u64>(total, kFillChunk);
    read_buffer.resize(piece);
    // The last copy is cut to what is left: a piece of 6 bytes takes the whole constant, then its
    // first two bytes in memory order.
    for (u64 offset = 0; offset < piece; offset += sizeof(u32)) {
        std::memcpy(read_buffer.data() + offset, &regs.remap_const_a,
                    static_cast<std::size_t>(std::min<u64>(sizeof(u32), piece - offset)));
    }
    for (u64 offset = 0; offset < total; offset += piece) {
        memory_manager.WriteBlockUnsafe(regs.offset_out + offset, read_buffer.data(),
                                        static_cast<std::size_t>(std::min<u64>(piece, total - offset)));
    }
}

// Copies one line, taking the layout of each side from the kind of the page at its start. Sides of
// the same class are copied byte for byte; if one is pitch and the other is not, the 16-byte units
// must be reordered.
void MaxwellDMA::CopySingleLine() {
    memory_manager.FlushCaching();
    const auto is_pitch = [](PTEKind kind) { return kind == PTEKind::PITCH || kind == PTEKind::PITCH_NO_SWIZZLE; };
    const bool src_pitch = is_pitch(memory_manager.GetPageKind(regs.offset_in));
    const bool dst_pitch = is_pitch(memory_manager.GetPageKind(regs.offset_out));
    if (src_pitch != dst_pitch) {
        // The kinds differ here, so a source that is not pitch means the source is the
        // block-linear side and the destination the pitch one.
        CopyLineThroughGobShuffle(!src_pitch);
        return;
    }
    // The accelerator is asked first, even for a length of zero; the zero test then ends the copy
    // before any guest memory is viewed.
    if (rasterizer->AccessAccelerateDMA().BufferCopy(regs.offset_in, regs.offset_out, regs.line_length_in) ||
        regs.line_length_in == 0) {
        return;
    }
    // A long line keeps only the source's mapped bytes: its guest length
    // never sizes a host buffer.
    if (regs.line_length_in > kLinePiece) {
        memory_manager.CopyMapped(regs.offset_out, regs.offset_in, regs.line_length_in,
                                  VideoCommon::CacheType::All, true);
        return;
    }
    const GuestBytes<GuestMemoryFlags::SafeRead> source(memory_manager, regs.offset_in, regs.line_length_in,
                                                        &read_buffer);
    memory_manager.WriteBlockCached(regs.offset_out, source.data(), regs.line_length_in);
}

// Moves the line in 16-byte units, applying GobShuffle to the block-linear address and leaving the
// pitch address linear.
void MaxwellDMA::CopyLineThroughGobShuffle(bool src_block_linear) {
    UNIMPLEMENTED_IF(regs.line_length_in % 16 != 0);
    UNIMPLEMENTED_IF(regs.offset_in % 16 != 0);
    UNIMPLEMENTED_IF(regs.offset_out % 16 != 0);
    // Each 16-byte unit moves whole; a last unit shorter than that moves only
    // the bytes of the line.
    for (u64 offset = 0; offset < regs.line_length_in; offset += 16) {
        // A line of 40 bytes moves as 16, 16 and 8.
        const auto count = static_cast<std::size_t>(std::min<u64>(16, regs.line_length_in - offset));
        // The shuffle is applied to the full address, not to the offset, since a unit's place
        // depends on where it lies within its GOB and the line may start in the middle of one.
        const u64 src = src_block_linear ? GobShuffle(regs.offset_in + offset) : regs.offset_in + offset;
        const u64 dst = src_block_linear ? regs.offset_out + offset : GobShuffle(regs.offset_out + offset);
        const GuestBytes<GuestMemoryFlags::SafeRead> unit(memory_manager, src, count, &read_buffer);
        memory_manager.WriteBlockCached(dst, unit.data(), count);
    }
}

// Turns the launch's semaphore mode into a payload query on the rasterizer. Mode 0 releases
// nothing.
void MaxwellDMA::ReleaseSemaphore() {
    using VideoCommon::QueryPropertiesFlags;
    const u32 mode = regs.launch.semaphore_mode;
    switch (mode) {
    case 0:
        break;
    case 1:
    case 2: {
        // Both modes are issued as fences; mode 2 also asks for a timestamp beside the payload.
        // The flags are joined as integers and cast back for the call.
        const u32 flags = static_cast<u32>(QueryPropertiesFlags::IsFence) |
                          (mode == 2 ? static_cast<u32>(QueryPropertiesFlags::HasTimestamp) : 0U);
        rasterizer->Query(regs.semaphore_address, VideoCommon::QueryType::Payload,
                          static_cast<QueryPropertiesFlags>(flags), regs.semaphore_payload, 0);
        break;
    }
    // The mode field is two bits wide, so 3 is the one value that gets here; it is reported and no
    // query is issued.
    default:
        ASSERT_MSG(false, "Unknown semaphore type: {}", mode);
        break;
    }
}

} // namespace Tegra::Engines
