// The compute engine (class 0xB1C0): a register file of 0xCF8 words, inline
// uploads (used to write launch descriptors), and the launch method, which
// reads the 256-byte launch descriptor and dispatches it. A grid size that
// an upload wrote from memory the CPU changed makes the dispatch indirect:
// the rasterizer reads the size at the command words' address.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "common/common_types.h"
#include "video_core/engines/engine_interface.h"
#include "video_core/engines/engine_upload.h"

namespace Tegra {
class MemoryManager;
namespace Texture {
struct TICEntry;
struct TSCEntry;
} // namespace Texture
} // namespace Tegra
namespace ZirerOvod {
class RasterizerInterface;
}

namespace Tegra::Engines {

class KeplerCompute final : public EngineInterface {
public:
    static constexpr u32 NUM_REGS = 0xCF8;
    static constexpr u32 UPLOAD_REGS = 0x60;
    static constexpr u32 EXEC_UPLOAD = 0x6C;
    static constexpr u32 DATA_UPLOAD = 0x6D;
    static constexpr u32 LAUNCH_DESC_ADDRESS = 0xAD;
    static constexpr u32 LAUNCH = 0xAF;
    static constexpr u32 SAMPLER_POOL = 0x557;
    static constexpr u32 TEXTURE_POOL = 0x55D; // address high, low, limit
    static constexpr u32 PROGRAM_REGION = 0x582; // code base address high, low
    static constexpr u32 TEX_CB_INDEX = 0x982;
    // Byte offset of the grid size in the launch descriptor.
    static constexpr u64 GRID_DIM_OFFSET = 48;
    static constexpr std::size_t NUM_CONST_BUFFERS = 8;

    // The launch descriptor as the rasterizer and compute pipeline read it.
    struct LaunchParams {
        std::array<u32, 64> words{};

        u32 GridDimX() const { return words[12]; }
        u32 GridDimY() const { return words[13] & 0xFFFF; }
        u32 GridDimZ() const { return words[13] >> 16; }
        // Byte 47 bit 6: samplers are indexed with the texture index.
        bool LinkedTsc() const { return ((words[11] >> 30) & 1) != 0; }
        u32 ProgramStart() const { return words[8]; }
        u32 SharedAllocation() const { return words[17] & 0x3FFFF; }
        std::array<u32, 3> BlockDim() const {
            return {words[18] >> 16, words[19] & 0xFFFF, words[19] >> 16};
        }
        u32 ConstBufferEnableMask() const { return words[20] & 0xFF; }
        // Constant buffer i (0-7): address bits 0-31, then bits 32-39 in
        // the low byte of the next word with the size in its bits 15-31.
        u64 ConstBufferAddress(std::size_t i) const {
            return (u64{words[30 + 2 * i] & 0xFF} << 32) | words[29 + 2 * i];
        }
        u32 ConstBufferSize(std::size_t i) const { return words[30 + 2 * i] >> 15; }
        u32 LocalPosAllocation() const { return words[45] & 0xFFFFF; }
        u32 CallReturnStackAllocation() const { return words[47] & 0xFFFFF; }
    };
    static_assert(sizeof(LaunchParams) == 256);

    struct UploadInfo {
        u64 upload_address; // the command words that carried the data
        u64 target_address;
        u32 size;
    };

    explicit KeplerCompute(MemoryManager& memory_manager);
    ~KeplerCompute() override;

    void BindRasterizer(ZirerOvod::RasterizerInterface* rasterizer);

    void CallMethod(Core::System& system, u32 method, u32 argument, bool is_last_call) override;
    void CallMultiMethod(Core::System& system, u32 method, const u32* base_start, u32 amount,
                         u32 methods_pending) override;
    // Deferred writes are stored without actions; those past the register
    // file are dropped.
    void ConsumeSinkImpl(Core::System& system) override;

    Texture::TICEntry GetTICEntry(u32 index) const;
    Texture::TSCEntry GetTSCEntry(u32 index) const;

    u32 Reg(u32 method) const { return method < NUM_REGS ? regs[method] : 0; }
    const LaunchParams& GetLaunchDescription() const { return launch_description; }
    const std::optional<u64>& GetIndirectComputeAddress() const { return indirect_compute; }

private:
    bool StoreRegister(u32 method, u32 argument);
    void ProcessLaunch();
    void FindIndirectDispatch();
    void NoteUploadData();

    MemoryManager& memory_manager;
    ZirerOvod::RasterizerInterface* rasterizer = nullptr;
    std::array<u32, NUM_REGS> regs{};
    Upload::State upload_state;
    LaunchParams launch_description;
    std::vector<UploadInfo> uploads;
    std::optional<u64> indirect_compute;
};

} // namespace Tegra::Engines
