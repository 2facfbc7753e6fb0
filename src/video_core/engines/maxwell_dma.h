// The copy engine (class 0xB0B5): moves a rectangle of bytes between pitch
// and block-linear surfaces of the channel's GPU address space, fills a
// line with a constant and releases a semaphore. Copies the renderer can do
// on the host GPU are offered to its copy accelerator first.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "common/bit_field.h"
#include "common/common_types.h"
#include "video_core/engines/engine_interface.h"

namespace Tegra {
class MemoryManager;
}
namespace ZirerOvod {
class RasterizerInterface;
}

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

// A block-linear side of a copy: the engine's surface parameters (the origin
// word split into x and y) and the element size in bytes.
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

class MaxwellDMA final : public EngineInterface {
public:
    static constexpr u32 NUM_REGS = 0x800;

    enum Method : u32 {
        SEMAPHORE_ADDRESS_HIGH = 0x090,
        SEMAPHORE_ADDRESS_LOW = 0x091,
        SEMAPHORE_PAYLOAD = 0x092,
        LAUNCH = 0x0C0,
        OFFSET_IN_HIGH = 0x100,
        OFFSET_IN_LOW = 0x101,
        OFFSET_OUT_HIGH = 0x102,
        OFFSET_OUT_LOW = 0x103,
        PITCH_IN = 0x104,
        PITCH_OUT = 0x105,
        LINE_LENGTH_IN = 0x106,
        LINE_COUNT = 0x107,
        REMAP_CONST_A = 0x1C0,
        REMAP_CONST_B = 0x1C1,
        REMAP_COMPONENTS = 0x1C2,
        DST_PARAMS = 0x1C3,
        SRC_PARAMS = 0x1CA,
    };

    // The six words describing a block-linear side of a copy.
    struct Parameters {
        struct BlockSize {
            u32 width; // base-2 logarithms in GOBs
            u32 height;
            u32 depth;
        } block_size;
        u32 block_size_word;
        u32 width; // bytes, or remap elements
        u32 height;
        u32 depth;
        u32 layer;
        u32 origin_x; // in the unit of width
        u32 origin_y; // a row

        static Parameters FromWords(const u32* words);
    };

    union LaunchDMA {
        u32 raw;
        Common::BitField<3, 2, u32> semaphore_mode; // 0 none, 1 one word, 2 four words
        Common::BitField<5, 2, u32> interrupt_type;
        Common::BitField<7, 1, u32> src_memory_layout; // 1 pitch, 0 block linear
        Common::BitField<8, 1, u32> dst_memory_layout;
        Common::BitField<9, 1, u32> multi_line_enable;
        Common::BitField<10, 1, u32> remap_enable;
    };

    // The registers a launch reads, taken from the register file when it
    // starts; the names are those the unimplemented-case reports print.
    struct Regs {
        LaunchDMA launch;
        u64 offset_in;
        u64 offset_out;
        s32 pitch_in;
        s32 pitch_out;
        u32 line_length_in;
        u32 line_count;
        u32 remap_const_a;
        u32 dst_x_source; // 4: constant A
        u32 component_size_minus_one;
        u32 dst_component_count_minus_one;
        Parameters dst_params;
        Parameters src_params;
        u64 semaphore_address;
        u32 semaphore_payload;

        static Regs FromWords(const std::array<u32, NUM_REGS>& words);
    };

    explicit MaxwellDMA(MemoryManager& memory_manager);
    ~MaxwellDMA() override;

    void BindRasterizer(ZirerOvod::RasterizerInterface* rasterizer);

    void CallMethod(Core::System& system, u32 method, u32 argument, bool is_last_call) override;
    void CallMultiMethod(Core::System& system, u32 method, const u32* base_start, u32 amount,
                         u32 methods_pending) override;
    // Deferred writes are stored without launching.
    void ConsumeSinkImpl(Core::System& system) override;

    u32 Reg(u32 method) const { return method < NUM_REGS ? words[method] : 0; }

    // Element size of a surface copy: with remap the remap element (counts
    // stay as they are), else the widest power of two up to 16 bytes that
    // divides every non-zero value (counts are shifted right by shift).
    struct Elements {
        u32 bytes_per_element;
        u32 shift; // applied to widths, x origins and the line length
    };
    static Elements DeduceElements(bool remap, u32 remap_bytes, std::initializer_list<u32> values);

private:

    bool StoreRegister(u32 method, u32 argument);
    void Launch();
    void CopyPitchToPitch();
    void CopyBlockLinearToPitch();
    void CopyPitchToBlockLinear();
    void CopyBlockLinearToBlockLinear();
    void FillWithConstant();
    void CopySingleLine();
    void CopyLineThroughGobShuffle(bool src_block_linear);
    void ReleaseSemaphore();

    // The lines of a pitch source with a negative pitch, packed into the
    // read buffer.
    std::span<const u8> GatherLines();
    Elements ElementsOf(std::initializer_list<u32> values) const;

    std::array<u32, NUM_REGS> words{};
    Regs regs{}; // the launch being run
    MemoryManager& memory_manager;
    ZirerOvod::RasterizerInterface* rasterizer = nullptr;
    std::vector<u8> read_buffer;
    std::vector<u8> write_buffer;
    std::vector<u8> intermediate_buffer;
};

} // namespace Tegra::Engines
