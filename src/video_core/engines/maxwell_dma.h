// What the copy engine hands a renderer's copy accelerator: the extent of a
// copy and its pitch and block-linear operands, and the accelerator itself.
#pragma once

#include "common/bit_field.h"
#include "common/common_types.h"

namespace Tegra::DMA {

struct ImageCopy {
    u32 length_x; // bytes per line
    u32 length_y; // lines
};

struct BufferOperand {
    u32 pitch;
    u32 width;
    u32 height;
    u64 address;
};

struct ImageOperand {
    u32 bytes_per_pixel;
    union {
        u32 params_word{};
        Common::BitField<0, 4> block_width;
        Common::BitField<4, 4> block_height;
        Common::BitField<8, 4> block_depth;
    } params;
    u32 width;
    u32 height;
    u32 depth;
    u32 layer;
    u32 x;
    u32 y;
    u64 address;
};

} // namespace Tegra::DMA

namespace Tegra::Engines {

// Copies a renderer can do on the host GPU. True means the whole copy is
// done; false leaves it to the copy engine.
class AccelerateDMAInterface {
public:
    virtual ~AccelerateDMAInterface() = default;
    virtual bool BufferCopy(u64 src_address, u64 dest_address, u64 amount) = 0;
    virtual bool BufferClear(u64 src_address, u64 amount, u32 value) = 0;
    virtual bool ImageToBuffer(const DMA::ImageCopy& copy_info, const DMA::ImageOperand& src,
                               const DMA::BufferOperand& dst) = 0;
    virtual bool BufferToImage(const DMA::ImageCopy& copy_info, const DMA::BufferOperand& src,
                               const DMA::ImageOperand& dst) = 0;
};

} // namespace Tegra::Engines
