/*
 * Stores the 2D engine's register writes and turns them into blits. A write to SRC_Y0_HIGH also
 * runs Blit, which takes the surfaces, steps and origins from the registers as they stand then, so
 * the rest of the setup has to be written before it. Blit builds two surface descriptions and one
 * Config, offers them to the rasterizer and falls back to the software blitter. Writes deferred to
 * the sink are stored in order and start nothing.
 */
#include "video_core/engines/fermi_2d.h"

#include <cstring>

#include "common/assert.h"
#include "common/logging/log.h"
#include "video_core/engines/sw_blitter/blitter.h"
#include "video_core/memory_manager.h"
#include "video_core/rasterizer_interface.h"
#include "video_core/surface.h"

namespace Tegra::Engines {
namespace {

constexpr u32 kSurfaceDepthWord = 3;
constexpr s64 kOne = s64{1} << 32; // 1.0 in 32.32 fixed point
// Both sides of the source must exceed this for Blit to set delegate: 513x513 qualifies, 512x2000
// does not.
constexpr u32 kDelegatedExtent = 512;

} // namespace

Fermi2D::Fermi2D(MemoryManager& memory_manager_)
    : memory_manager{memory_manager_},
      sw_blitter{std::make_unique<Blitter::SoftwareBlitEngine>(memory_manager_)} {
    // The register file starts zeroed while Blit expects a source depth of one, so a guest that
    // leaves the depth words unwritten still meets that check.
    regs[SRC_SURFACE + kSurfaceDepthWord] = 1;
    regs[DST_SURFACE + kSurfaceDepthWord] = 1;
    execution_mask.reset();
    execution_mask[SRC_Y0_HIGH] = true;
}

Fermi2D::~Fermi2D() = default;

void Fermi2D::BindRasterizer(ZirerOvod::RasterizerInterface* rasterizer_) {
    rasterizer = rasterizer_;
}

bool Fermi2D::StoreRegister(u32 method, u32 argument) {
    if (method >= NUM_REGS) {
        ASSERT_MSG(false, "Invalid Fermi2D register, increase the size of the Regs structure");
        return false;
    }
    regs[method] = argument;
    return true;
}

void Fermi2D::CallMethod(Core::System&, u32 method, u32 argument, bool) {
    // The word is stored first, so Blit already sees the new high half of the source y origin.
    if (StoreRegister(method, argument) && method == SRC_Y0_HIGH) {
        Blit();
    }
}

void Fermi2D::CallMultiMethod(Core::System& system, u32 method, const u32* base_start, u32 amount,
                              u32 methods_pending) {
    for (u32 i = 0; i < amount; ++i) {
        CallMethod(system, method, base_start[i], methods_pending - i <= 1);
    }
}

void Fermi2D::ConsumeSinkImpl(Core::System&) {
    for (const auto& [method, argument] : method_sink) {
        StoreRegister(method, argument);
    }
    method_sink.clear();
}

Fermi2D::Surface Fermi2D::SurfaceAt(u32 method) const {
    Surface surface{};
    // Copies ten consecutive words, so the register order must match the fields of Surface. Blit
    // can then move its source without changing the registers.
    std::memcpy(static_cast<void*>(&surface), &regs[method], sizeof(surface));
    return surface;
}

s64 Fermi2D::Reg64(u32 method) const {
    // The low word comes first, unlike in the surface addresses. The value is signed: high
    // 0xFFFFFFFF with low 0x80000000 is -0.5.
    return static_cast<s64>(u64{regs[method + 1]} << 32 | regs[method]);
}

void Fermi2D::Blit() {
    Surface src = SurfaceAt(SRC_SURFACE);
    const Surface dst = SurfaceAt(DST_SURFACE);
    LOG_DEBUG(HW_GPU, "called. source address=0x{:x}, destination address=0x{:x}", src.Address(), dst.Address());
    ASSERT_MSG(regs[OPERATION] == static_cast<u32>(Operation::SrcCopy), "Operation is not copy");
    ASSERT_MSG(src.layer == 0, "Source layer is not zero");
    ASSERT_MSG(dst.layer == 0, "Destination layer is not zero");
    ASSERT_MSG(src.depth == 1, "Source depth is not one");
    ASSERT_MSG((regs[CLIP_ENABLE] & 1) == 0, "Clipped blit enabled");

    const u32 bytes_per_pixel =
        ZirerOvod::Surface::BitsPerBlock(ZirerOvod::Surface::PixelFormatFromRenderTargetFormat(src.format)) / 8;
    const bool delegate = src.width > kDelegatedExtent && src.height > kDelegatedExtent && bytes_per_pixel <= 8 &&
                          src.format != dst.format;

    const s64 du_dx = Reg64(DU_DX);
    const s64 dv_dy = Reg64(DV_DY);
    s64 src_x0 = Reg64(SRC_X0);
    s64 src_y0 = Reg64(SRC_Y0);
    // With bit 0 set, a step of 4.0 moves the origin back 2 texels, 3.0 moves it 1 and 1.0 leaves
    // it alone. The origin's fraction is kept.
    if ((regs[SAMPLE_MODE] & 1) != 0) {
        // Back by the whole-texel part of half a step.
        src_x0 -= (du_dx >> 33) << 32;
        src_y0 -= (dv_dy >> 33) << 32;
    }
    const s32 dst_width = static_cast<s32>(regs[DST_WIDTH]);
    const s32 dst_height = static_cast<s32>(regs[DST_HEIGHT]);
    Config config{};
    config.operation = static_cast<Operation>(regs[OPERATION]);
    config.filter = ((regs[SAMPLE_MODE] >> 4) & 1) != 0 ? Filter::Bilinear : Filter::Point;
    config.force_accelerate = du_dx != kOne || dv_dy != kOne || delegate;
    config.dst_x0 = static_cast<s32>(regs[DST_X0]);
    config.dst_y0 = static_cast<s32>(regs[DST_Y0]);
    config.dst_x1 = static_cast<s32>(regs[DST_X0] + regs[DST_WIDTH]);
    config.dst_y1 = static_cast<s32>(regs[DST_Y0] + regs[DST_HEIGHT]);
    // The shift rounds down, below zero too: -0.5 becomes texel -1. The ends are rounded only
    // after the sum: origin 10.25 with step 1.5 over 101 texels reaches 161.75, so the end is 161.
    config.src_x0 = static_cast<s32>(src_x0 >> 32);
    config.src_y0 = static_cast<s32>(src_y0 >> 32);
    // Wrapping 64-bit arithmetic, as the hardware's registers hold it.
    config.src_x1 = static_cast<s32>(
        static_cast<s64>(static_cast<u64>(du_dx) * static_cast<u64>(s64{dst_width}) + static_cast<u64>(src_x0)) >>
        32);
    config.src_y1 = static_cast<s32>(
        static_cast<s64>(static_cast<u64>(dv_dy) * static_cast<u64>(s64{dst_height}) + static_cast<u64>(src_y0)) >>
        32);

    // A pitch source wider than its pitch holds: start the surface at the
    // first copied texel instead.
    if (src.linear == MemoryLayout::Pitch && static_cast<s32>(src.width) == config.src_x1 && bytes_per_pixel != 0 &&
        static_cast<s32>(src.width) > static_cast<s32>(src.pitch / bytes_per_pixel) && src_x0 >= kOne) {
        // With 4 bytes per texel, a pitch of 4096 holds 1024 texels. A source of width 1280 copied
        // from 256 to 1280 moves its address on by 1024 bytes and becomes 1024 wide, copied from 0
        // to 1024.
        const u64 address = src.Address() + static_cast<u32>(static_cast<u32>(config.src_x0) * bytes_per_pixel);
        src.address_high = static_cast<u32>(address >> 32);
        src.address_low = static_cast<u32>(address);
        // The width and the end both shrink by the old src_x0, so it is cleared last.
        src.width -= static_cast<u32>(config.src_x0);
        config.src_x1 -= config.src_x0;
        config.src_x0 = 0;
    }

    memory_manager.FlushCaching();
    if (rasterizer != nullptr && rasterizer->AccelerateSurfaceCopy(src, dst, config)) {
        return;
    }
    sw_blitter->Blit(src, dst, config);
}

} // namespace Tegra::Engines
