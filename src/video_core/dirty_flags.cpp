#include "video_core/dirty_flags.h"

namespace VideoCommon::Dirty {

namespace {

// Register words of the 3D engine.
constexpr std::size_t kColorTargets = 0x200;   // 8 targets of 16 words
constexpr std::size_t kColorTargetWords = 16;
constexpr std::size_t kZeta = 0x3F8;           // address, format, tiling, layer stride
constexpr std::size_t kSurfaceClip = 0x3FD;
constexpr std::size_t kRenderTargetControl = 0x487;
constexpr std::size_t kZetaSize = 0x48A;       // width, height
constexpr std::size_t kZetaEnable = 0x54E;
constexpr std::size_t kSamplerPool = 0x557;    // address and limit
constexpr std::size_t kTexturePool = 0x55D;    // address and limit
constexpr std::size_t kIndexBuffer = 0x5F2;    // 7 words
constexpr std::size_t kVertexStreams = 0x700;  // 4 words each; the fourth raises nothing
constexpr std::size_t kVertexStreamLimits = 0x7C0; // 2 words each
constexpr std::size_t kShaderPrograms = 0x800; // 6 programs of 16 words

void SetupRenderTargets(Tegra::Control::DirtyTables& tables) {
    for (std::size_t k = 0; k < 8; ++k) {
        FillBlock(tables, kColorTargets + kColorTargetWords * k, kColorTargetWords,
                  static_cast<u8>(ColorBuffer0 + k), RenderTargets);
    }
    FillBlock(tables, kZeta, 5, ZetaBuffer, RenderTargets);
    FillBlock(tables[0], kSurfaceClip, 2, RenderTargets);
    FillBlock(tables, kRenderTargetControl, 1, RenderTargets, RenderTargetControl);
    FillBlock(tables, kZetaSize, 2, ZetaBuffer, RenderTargets);
    FillBlock(tables, kZetaEnable, 1, ZetaBuffer, RenderTargets);
}

void SetupVertexBuffers(Tegra::Control::DirtyTables& tables) {
    // Each vertex buffer has its own flag; the second table marks the group.
    for (std::size_t k = 0; k < 32; ++k) {
        const u8 flag = static_cast<u8>(VertexBuffer0 + k);
        FillBlock(tables, kVertexStreams + 4 * k, 3, flag, VertexBuffers);
        FillBlock(tables, kVertexStreamLimits + 2 * k, 2, flag, VertexBuffers);
    }
}

} // Anonymous namespace

void SetupDirtyFlags(Tegra::Control::DirtyTables& tables) {
    SetupRenderTargets(tables);
    FillBlock(tables[0], kSamplerPool, 3, Descriptors);
    FillBlock(tables[0], kTexturePool, 3, Descriptors);
    FillBlock(tables[0], kIndexBuffer, 7, IndexBuffer);
    SetupVertexBuffers(tables);
    FillBlock(tables[0], kShaderPrograms, 6 * 16, Shaders);
}

} // namespace VideoCommon::Dirty
