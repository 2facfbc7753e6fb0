// The 3D engine (class 0xB197): its register file of 0xE00 words with a
// shadow copy, the dirty flags that writes raise, and the actions of its
// executable methods (draws through the draw manager, const-buffer uploads
// and bindings, reports, conditional rendering, inline uploads, macro calls).
// The records below describe its render targets and depth buffer as the
// registers hold them.
#pragma once

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "common/bit_field.h"
#include "common/common_types.h"
#include "video_core/engines/engine_interface.h"
#include "video_core/engines/engine_upload.h"
#include "video_core/engines/maxwell_3d_registers.h"
#include "video_core/engines/render_target_format.h"

namespace Tegra {
class MemoryManager;
class MacroEngine;
namespace Texture {
struct TICEntry;
struct TSCEntry;
} // namespace Texture
} // namespace Tegra
namespace ZirerOvod {
class RasterizerInterface;
}

namespace Tegra::Engines {

class Maxwell3D final : public EngineInterface {
public:
    struct Regs {
        static constexpr std::size_t NUM_REGS = Maxwell3DRegisters::NUM_REGS;
        static constexpr std::size_t NUM_RENDER_TARGETS = 8;
        static constexpr std::size_t NUM_VERTEX_STREAMS = 32;
        static constexpr std::size_t NUM_SHADER_STAGES = 5;
        static constexpr std::size_t NUM_CB_SLOTS = 18;

        // Register numbers (word indices) the engine and its users name.
        enum : u32 {
            IdleWait = 0x44,
            MacroUploadAddress = 0x45,
            MacroUploadData = 0x46,
            MacroBindSlot = 0x47,
            MacroBindStart = 0x48,
            ShadowRamMode = 0x49,
            UploadRegisters = 0x60,
            UploadLaunch = 0x6C,
            UploadData = 0x6D,
            SyncPoint = 0xB2,
            RasterBoundingBox = 0xBB,
            RasterizerEnable = 0xDF,
            XfbBuffer = 0xE0,        // + 8·i, word 4 start offset
            XfbControl = 0x1C0,      // + 4·i, word 2 stride
            XfbEnable = 0x1D1,
            RenderTarget = 0x200,    // + 16·i
            ViewportTransform = 0x280, // + 8·i
            Viewport = 0x300,        // + 4·i
            VertexRangeFirst = 0x35D,
            VertexRangeCount = 0x35E,
            FillModeFront = 0x36B,
            FillModeBack = 0x36C,
            FragmentBarrier = 0x378,
            StencilBackFuncMask = 0x3D6,
            StencilBackWriteMask = 0x3D7,
            TextureCacheInvalidate = 0x3DD,
            TiledCacheBarrier = 0x3DF,
            ZetaAddressHigh = 0x3F8,
            SurfaceClipVertical = 0x3FE,
            DrawTexture = 0x420,     // 0x420-0x42B, 0x42B triggers
            DrawTextureTrigger = 0x42B,
            ClearControl = 0x43E,
            VertexIdBase = 0x446,
            ConservativeRasterEnable = 0x452,
            VertexAttribute = 0x458, // + i
            PostVtgSkipMask = 0x478, // eight words
            InstanceDrawFirst = 0x485,
            InstanceDrawNext = 0x486,
            RtControl = 0x487,
            ZetaWidth = 0x48A,
            SamplerBinding = 0x48D, // 1: samplers bound through the texture header index
            AutoDrawByteCount = 0x48F,
            InlineIndex4x8 = 0x4C1,
            DepthFunc = 0x4C3,
            AutoDrawStride = 0x4C6,
            Blend = 0x4D0,
            StencilFront = 0x4E1,
            WindowOrigin = 0x4EB,
            BaseVertex = 0x50D,
            BaseInstance = 0x50E,
            PointSize = 0x546,
            CounterReset = 0x54C,
            ZetaEnable = 0x54E,
            RenderConditionAddress = 0x554,
            RenderConditionMode = 0x556,
            SamplerPool = 0x557,
            ProgramRegion = 0x582,   // address high, low
            TexturePool = 0x55D,
            StencilTwoSided = 0x565,
            MsaaMode = 0x574,
            InlineIndex32 = 0x57A,
            InlineIndex2x16 = 0x57C,
            DrawEnd = 0x585,
            DrawBegin = 0x586,
            IndexBufferStart = 0x5F2, // start high/low, end high/low, format, first, count
            IndexBufferFirst = 0x5F7,
            IndexBufferCount = 0x5F8,
            SmallIndexDrawFirst = 0x5F9, // three
            SmallIndexDrawNext = 0x5FC,  // three
            FrontFace = 0x647,
            CullFace = 0x648,
            RenderConditionOverride = 0x651,
            TopologyControl = 0x652,
            TopologyOverride = 0x65C,
            ClearSurface = 0x674,
            ViewportScaleOffsetEnable = 0x64B,
            ColorWriteMask = 0x680,
            ReportAddress = 0x6C0,
            ReportPayload = 0x6C2,
            ReportQuery = 0x6C3,
            VertexStream = 0x700,    // + 4·i
            TargetBlend = 0x780,     // + 8·i
            VertexStreamLimit = 0x7C0, // + 2·i
            Program = 0x800,         // + 16·i
            FirmwareCall4 = 0x8C4,
            ConstBufferSize = 0x8E0,
            ConstBufferAddressHigh = 0x8E1,
            ConstBufferAddressLow = 0x8E2,
            ConstBufferOffset = 0x8E3,
            ConstBufferData = 0x8E4, // sixteen
            BindGroup = 0x900,       // + 8·i, word 4 triggers
            BindlessTextureSlot = 0x982, // the const-buffer slot of bindless handles
            Scratch = 0xD00,         // 256
        };

        // Size of the indices of an indexed draw.
        enum class IndexFormat : u32 {
            UnsignedByte = 0,
            UnsignedShort = 1,
            UnsignedInt = 2,
        };

        // Layout of a render target or depth buffer.
        struct TileMode {
            enum class DimensionControl : u32 {
                DefineArraySize = 0, // the depth register is an array size
                DefineDepthSize = 1, // the depth register is a 3D depth
            };
            union {
                u32 raw{};
                Common::BitField<0, 4> block_width;
                Common::BitField<4, 4> block_height;
                Common::BitField<8, 4> block_depth;
                Common::BitField<12, 1, bool> is_pitch_linear;
                Common::BitField<16, 1, DimensionControl> dim_control;
            };
        };
        static_assert(sizeof(TileMode) == 4);

        struct RenderTargetConfig {
            u32 address_high;
            u32 address_low;
            u32 width; // a pitch-linear target holds its row pitch in bytes here
            u32 height;
            RenderTargetFormat format;
            TileMode tile_mode;
            union {
                u32 depth_word{};
                Common::BitField<0, 16> depth;
            };
            u32 array_pitch; // layer stride in units of 4 bytes

            u64 Address() const {
                return static_cast<u64>(address_high) << 32 | address_low;
            }
        };

        struct Zeta {
            u32 address_high;
            u32 address_low;
            Tegra::DepthFormat format;
            TileMode tile_mode;
            u32 array_pitch; // layer stride in units of 4 bytes

            u64 Address() const {
                return static_cast<u64>(address_high) << 32 | address_low;
            }
        };

        struct ZetaSize {
            enum class DimensionControl : u32 {
                DepthDefinesArray = 0,
                ArraySizeIsOne = 1,
            };
            u32 width;
            u32 height;
            union {
                u32 depth_word{};
                Common::BitField<0, 16> depth;
                Common::BitField<16, 1, DimensionControl> dim_control;
            };
        };
    };

    class DrawManager;

    enum class HLEReplacementAttributeType : u32 {
        BaseVertex = 0,
        BaseInstance = 1,
        DrawID = 2,
    };

    struct ConstBufferBinding {
        u64 address = 0;
        u32 size = 0;
        bool enabled = false;
    };

    // Mode word of shadow RAM (register 0x49).
    enum class ShadowRamControl : u32 {
        Track = 0,
        TrackWithFilter = 1,
        Passthrough = 2,
        Replay = 3,
    };

    Maxwell3D(MemoryManager& memory_manager, Control::Maxwell3DDirtyState& dirty_state);
    ~Maxwell3D() override;
    Maxwell3D(const Maxwell3D&) = delete;
    Maxwell3D& operator=(const Maxwell3D&) = delete;

    void BindRasterizer(ZirerOvod::RasterizerInterface* rasterizer);

    void CallMethod(Core::System& system, u32 method, u32 argument, bool is_last_call) override;
    void CallMultiMethod(Core::System& system, u32 method, const u32* base_start, u32 amount,
                         u32 methods_pending) override;
    // Stores the deferred writes (shadow RAM, register, dirty flags) without
    // their actions.
    void ConsumeSinkImpl(Core::System& system) override;

    // A method write as the macros and built-in programs make it.
    void CallMethod(u32 method, u32 argument, bool is_last_call);
    void CallMultiMethod(u32 method, const u32* base_start, u32 amount, u32 methods_pending);

    // The register's value; 0 (reported) at or above 0xE00.
    u32 GetRegisterValue(u32 method) const;
    // Stores a register with its dirty flags and no action.
    void SetRegister(u32 method, u32 value);

    Texture::TICEntry GetTICEntry(u32 index) const;
    Texture::TSCEntry GetTSCEntry(u32 index) const;

    u32 GetMaxCurrentVertices() const;
    u64 EstimateIndexBufferSize() const;

    void RefreshParametersImpl();
    u64 MacroArgAddress(std::size_t index) const;

    void ProcessCBMultiData(const u32* start, u32 amount);
    void ProcessCBBind(std::size_t stage);
    void SetHLEReplacementAttributeType(u32 bank, u32 offset, HLEReplacementAttributeType type);

    MemoryManager& memory_manager;
    ZirerOvod::RasterizerInterface* rasterizer = nullptr;
    Control::Maxwell3DDirtyState& dirty;
    // The register file; the pipelines read it directly.
    Maxwell3DRegisters regs;
    std::array<u32, Regs::NUM_REGS> shadow_regs{};
    absl::flat_hash_map<u64, HLEReplacementAttributeType> hle_replacements;
    // 1 while a built-in program draws with `hle_replacements` in force.
    u32& in_hle_macro;
    std::array<std::array<ConstBufferBinding, Regs::NUM_CB_SLOTS>, Regs::NUM_SHADER_STAGES> stage_bindings{};
    bool render_enabled = true;

    std::unique_ptr<DrawManager> draw_manager;
    std::unique_ptr<MacroEngine> macro_engine;
    std::array<u32, 128> macro_starts{};
    u32 active_macro = 0;
    std::vector<u32> macro_args;
    std::vector<std::pair<u64, u32>> macro_arg_segments;
    bool macro_args_dirty = false;

private:
    void InitializeRegisterDefaults();
    void BuildExecutionMask();
    void ConsumeSink();
    // Shadow RAM, store and dirty flags; returns the value stored.
    u32 StoreMethod(u32 method, u32 argument);
    void ProcessMethodCall(u32 method, u32 value, u32 raw_argument, bool is_last_call);
    void ProcessMacro(u32 method, const u32* words, u32 amount, bool is_last_call);
    void ProcessMacroBind(u32 value);
    void ProcessCBData(u32 value);
    void ProcessQueryGet();
    void ProcessCounterReset();
    void ProcessQueryCondition();
    void ProcessFirmwareCall4();
    ShadowRamControl ShadowMode() const;

    Upload::State upload_state;
};

} // namespace Tegra::Engines
