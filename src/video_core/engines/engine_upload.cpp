#include "video_core/engines/engine_upload.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "common/assert.h"
#include "common/logging/log.h"
#include "core/guest_memory.h"
#include "video_core/memory_manager.h"
#include "video_core/rasterizer_interface.h"
#include "video_core/textures/decoders.h"

namespace Tegra::Engines::Upload {
namespace {

// Base-2 logarithm of the widest element (at most 16 bytes) that every
// non-zero value is a multiple of.
u32 ElementShift(std::initializer_list<u32> values) {
    u32 shift = 4;
    for (const u32 value : values) {
        if (value != 0) {
            shift = std::min<u32>(shift, static_cast<u32>(std::countr_zero(value)));
        }
    }
    return shift;
}

// Zeros the last, partial line of short data is completed with, written
// in pieces of this block.
constexpr std::size_t kZeroBlockBytes = 64 * 1024;
constexpr std::array<u8, kZeroBlockBytes> kZeroBlock{};

// Blocks are at most 32 GOBs high and deep in the swizzle, which clamps
// larger fields.
constexpr u32 kMaxBlockShift = 5;

using Destination =
    Core::Memory::GuestMemoryScoped<MemoryManager, u8, Core::Memory::GuestMemoryFlags::SafeReadCachedWrite>;

} // namespace

State::State(MemoryManager& memory_manager_, Registers& regs_) : regs{regs_}, memory_manager{memory_manager_} {}

State::~State() = default;

void State::BindRasterizer(ZirerOvod::RasterizerInterface* rasterizer_) { rasterizer = rasterizer_; }

void State::ProcessExec(bool is_linear_) {
    copy_size = u64{regs.line_length_in} * regs.line_count;
    // Staging starts empty and grows as data comes; its capacity is kept.
    inner_buffer.clear();
    is_linear = is_linear_;
}

void State::ProcessData(u32 data, bool is_last_call) {
    const u64 staged = inner_buffer.size();
    if (staged < copy_size) {
        const auto count = static_cast<std::size_t>(std::min<u64>(sizeof(data), copy_size - staged));
        u8 bytes[sizeof(data)];
        std::memcpy(bytes, &data, sizeof(data)); // the word's bytes in little-endian order
        inner_buffer.insert(inner_buffer.end(), bytes, bytes + count);
    }
    if (is_last_call) {
        WriteUpload(inner_buffer);
    }
}

void State::ProcessData(const u32* data, std::size_t num_data) {
    WriteUpload({reinterpret_cast<const u8*>(data), num_data * sizeof(u32)});
}

void State::WriteUpload(std::span<const u8> data) {
    const u64 line_length = regs.line_length_in;
    const u64 upload_size = line_length * regs.line_count;
    if (upload_size == 0) {
        return;
    }
    u32 lines = regs.line_count;
    if (data.size() < upload_size) {
        ASSERT_MSG(false, "Inline upload of {} bytes given {} bytes", upload_size, data.size());
        // Lines the data does not reach are not written; the last one it
        // reaches is completed with zeros.
        lines = static_cast<u32>((data.size() + line_length - 1) / line_length);
    }
    if (is_linear) {
        WriteLinear(data, lines);
    } else {
        WriteBlockLinear(data, lines);
    }
}

void State::WriteLinear(std::span<const u8> data, u32 lines) {
    ASSERT(rasterizer != nullptr);
    if (rasterizer == nullptr) {
        return;
    }
    const u64 address = regs.dest.Address();
    const u64 line_length = regs.line_length_in;
    for (u64 line = 0; line < lines; ++line) {
        const u64 destination = address + line * regs.dest.pitch;
        const u64 begin = line * line_length;
        const std::span<const u8> held = data.subspan(begin, std::min<u64>(line_length, data.size() - begin));
        if (held.size() == line_length || line_length > kZeroBlockBytes) {
            rasterizer->AccelerateInlineToMemory(destination, held.size(), held);
        } else {
            // A short partial line goes whole, completed with zeros.
            padded_buffer.assign(held.begin(), held.end());
            padded_buffer.resize(line_length, 0);
            rasterizer->AccelerateInlineToMemory(destination, line_length, padded_buffer);
            continue;
        }
        // A longer one goes on with zeros in pieces, never staged whole: the
        // guest's line length can be 4 GiB.
        for (u64 done = held.size(); done < line_length;) {
            const auto piece = static_cast<std::size_t>(std::min<u64>(kZeroBlockBytes, line_length - done));
            rasterizer->AccelerateInlineToMemory(destination + done, piece, std::span(kZeroBlock).first(piece));
            done += piece;
        }
    }
}

void State::WriteBlockLinear(std::span<const u8> data, u32 lines) {
    const u32 shift = ElementShift({regs.dest.width, regs.line_length_in, regs.dest.x, regs.dest.address_low});
    const BlockLinearUpload upload{
        .bytes_per_pixel = 1U << shift,
        .width = regs.dest.width >> shift,
        .x_offset = regs.dest.x >> shift,
        .x_elements = regs.line_length_in >> shift,
        .size = Texture::CalculateSize(true, 1U << shift, regs.dest.width >> shift, regs.dest.height,
                                       regs.dest.depth, regs.dest.BlockHeight(), regs.dest.BlockDepth()),
    };
    if (regs.dest.depth == 0 || regs.dest.y >= regs.dest.height) {
        return; // no row of the surface is reached
    }
    if (const auto scope = SliceScope(upload, lines)) {
        WriteBlockLinearScoped(data, upload, *scope);
    } else {
        WriteBlockLinearWhole(data, lines, upload);
    }
}

std::optional<State::Scope> State::SliceScope(const BlockLinearUpload& upload, u32 lines) const {
    const u32 height = regs.dest.height;
    const u32 y = regs.dest.y;
    // Rows past the first slice go on in the next one; such uploads take the
    // whole surface. So do blocks beyond the swizzle's 32 GOBs.
    if ((regs.dest.depth > 1 && lines > height - y) || regs.dest.BlockHeight() > kMaxBlockShift ||
        regs.dest.BlockDepth() > kMaxBlockShift) {
        return std::nullopt;
    }
    const u32 rows = std::min(lines, height - y);
    const u32 block_rows = (1U << Texture::kGobSizeYShift) << regs.dest.BlockHeight();
    const u32 x_shift = Texture::kGobSizeShift + regs.dest.BlockHeight() + regs.dest.BlockDepth();
    const u64 stride = u64{upload.width} * upload.bytes_per_pixel;
    const u64 block_row_bytes = ((stride + 63) >> Texture::kGobSizeXShift) << x_shift;
    const u64 first = y / block_rows;
    const u64 last = (u64{y} + rows - 1) / block_rows;
    // The swizzle computes row offsets in 32 bits.
    if ((last + 1) * block_row_bytes >= (u64{1} << 32)) {
        return std::nullopt;
    }
    // A GOB column at or past the surface's size holds nothing written: the
    // line's bytes reaching further are never read.
    const u64 x_begin = u64{upload.x_offset} * upload.bytes_per_pixel;
    const u64 x_limit = upload.size == 0 ? 0 : (((u64{upload.size} - 1) >> x_shift) + 1) << Texture::kGobSizeXShift;
    const u64 x_end = std::min<u64>(x_begin + regs.line_length_in, x_limit);
    Scope scope{.rows = rows, .moved_rows = static_cast<u32>(first * block_rows), .line_reach = 0};
    if (x_end <= x_begin) {
        return scope; // nothing to write
    }
    scope.line_reach = x_end - x_begin;
    // From the first touched row of blocks to past the last GOB column the
    // lines reach in the last one (an element's bytes run on by at most 16).
    scope.begin = first * block_row_bytes;
    const u64 columns = (x_end + 63) >> Texture::kGobSizeXShift;
    scope.end = std::min<u64>(last * block_row_bytes + (columns << x_shift) + 16, upload.size);
    scope.end = std::max(scope.end, scope.begin);
    return scope;
}

void State::WriteBlockLinearScoped(std::span<const u8> data, const BlockLinearUpload& upload, const Scope& scope) {
    if (scope.end == scope.begin) {
        return;
    }
    if (scope.end - scope.begin > kMaxScopeBytes || scope.line_reach > kMaxScopeBytes) {
        LOG_ERROR(HW_GPU, "Inline upload: {} block-linear bytes at {:#x} to rewrite are more than {}; upload skipped",
                  scope.end - scope.begin, regs.dest.Address() + scope.begin, kMaxScopeBytes);
        return;
    }
    const u64 line_length = regs.line_length_in;
    const u32 whole_rows = static_cast<u32>(std::min<u64>(scope.rows, data.size() / line_length));
    Destination destination(memory_manager, regs.dest.Address() + scope.begin, scope.end - scope.begin,
                            &tmp_buffer);
    const std::span<u8> output{destination.data(), destination.size()};
    // Rows of blocks above the scope are left out of the surface, which
    // moves every offset back by the scope's start.
    const u32 height = regs.dest.height - scope.moved_rows;
    const u32 y = regs.dest.y - scope.moved_rows;
    const auto swizzle = [&](std::span<const u8> input, u32 row, u32 count) {
        Texture::SwizzleSubrect(output, input, upload.bytes_per_pixel, upload.width, height, 1, upload.x_offset,
                                y + row, upload.x_elements, count, regs.dest.BlockHeight(), regs.dest.BlockDepth(),
                                regs.line_length_in);
    };
    swizzle(data, 0, whole_rows);
    if (whole_rows < scope.rows) {
        // The partial last line, completed with zeros as far as it can reach.
        const u64 begin = u64{whole_rows} * line_length;
        const u64 reach = std::min(line_length, scope.line_reach);
        const u64 held = std::min(reach, data.size() - begin);
        padded_buffer.assign(data.begin() + begin, data.begin() + begin + held);
        padded_buffer.resize(reach, 0);
        swizzle(padded_buffer, whole_rows, 1);
    }
}

void State::WriteBlockLinearWhole(std::span<const u8> data, u32 lines, const BlockLinearUpload& upload) {
    const u64 line_length = regs.line_length_in;
    const u64 padded = data.size() < lines * line_length ? lines * line_length : 0;
    if (upload.size > kMaxScopeBytes || padded > kMaxScopeBytes) {
        LOG_ERROR(HW_GPU, "Inline upload: a block-linear surface of {} bytes at {:#x} is more than {}; upload skipped",
                  upload.size, regs.dest.Address(), kMaxScopeBytes);
        return;
    }
    if (padded != 0) {
        padded_buffer.assign(data.begin(), data.end());
        padded_buffer.resize(padded, 0);
        data = padded_buffer;
    }
    Destination destination(memory_manager, regs.dest.Address(), upload.size, &tmp_buffer);
    Texture::SwizzleSubrect({destination.data(), destination.size()}, data, upload.bytes_per_pixel, upload.width,
                            regs.dest.height, regs.dest.depth, upload.x_offset, regs.dest.y, upload.x_elements,
                            lines, regs.dest.BlockHeight(), regs.dest.BlockDepth(), regs.line_length_in);
}

} // namespace Tegra::Engines::Upload
