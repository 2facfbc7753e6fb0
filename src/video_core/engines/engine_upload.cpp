#include "video_core/engines/engine_upload.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/assert.h"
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
        padded_buffer.assign(data.begin(), data.end());
        padded_buffer.resize(lines * line_length, 0);
        data = padded_buffer;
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
        rasterizer->AccelerateInlineToMemory(address + line * regs.dest.pitch, line_length,
                                             data.subspan(line * line_length, line_length));
    }
}

void State::WriteBlockLinear(std::span<const u8> data, u32 lines) {
    const u64 address = regs.dest.Address();
    const u32 shift = ElementShift({regs.dest.width, regs.line_length_in, regs.dest.x, regs.dest.address_low});
    const u32 bytes_per_pixel = 1U << shift;
    const u32 width = regs.dest.width >> shift;
    const u32 x_offset = regs.dest.x >> shift;
    const u32 x_elements = regs.line_length_in >> shift;
    const u32 size = Texture::CalculateSize(true, bytes_per_pixel, width, regs.dest.height, regs.dest.depth,
                                            regs.dest.BlockHeight(), regs.dest.BlockDepth());
    using Destination = Core::Memory::GuestMemoryScoped<MemoryManager, u8,
                                                        Core::Memory::GuestMemoryFlags::SafeReadCachedWrite>;
    Destination destination(memory_manager, address, size, &tmp_buffer);
    Texture::SwizzleSubrect({destination.data(), destination.size()}, data, bytes_per_pixel, width,
                            regs.dest.height, regs.dest.depth, x_offset, regs.dest.y, x_elements, lines,
                            regs.dest.BlockHeight(), regs.dest.BlockDepth(), regs.line_length_in);
}

} // namespace Tegra::Engines::Upload
