/*
 * Blits a rectangle between two guest surfaces in four stages: check, take out, resample, store.
 * Blit refuses unusable rectangles and sizes before it touches guest memory, then gathers the
 * source pixels tightly packed in a scratch buffer. Equal formats and sizes need just a buffer
 * swap, equal formats without bilinear filtering move raw pixels, and the rest goes through four
 * floats per pixel with the converters. The packed result is then laid into the destination
 * rectangle. The scratch buffers belong to the engine and are reused from blit to blit, so one
 * engine must not run two blits at the same time.
 */
#include "video_core/engines/sw_blitter/blitter.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "common/logging/log.h"
#include "common/scratch_buffer.h"
#include "core/guest_memory.h"
#include "video_core/engines/sw_blitter/converter.h"
#include "video_core/memory_manager.h"
#include "video_core/surface.h"
#include "video_core/textures/decoders.h"

namespace Tegra::Engines::Blitter {
namespace {

using Core::Memory::GuestMemoryFlags;
using SourceMemory = Core::Memory::GuestMemory<MemoryManager, u8, GuestMemoryFlags::SafeRead>;
using DestinationMemory = Core::Memory::GuestMemoryScoped<MemoryManager, u8, GuestMemoryFlags::SafeReadWrite>;

u32 BytesPerPixel(RenderTargetFormat format) {
    return ZirerOvod::Surface::BitsPerBlock(ZirerOvod::Surface::PixelFormatFromRenderTargetFormat(format)) / 8;
}

// Bytes of guest memory a surface covers (a block-linear surface whole).
u64 GuestSize(const Fermi2D::Surface& surface, u32 bytes_per_pixel) {
    if (surface.linear == Fermi2D::MemoryLayout::BlockLinear) {
        return Texture::CalculateSize(true, bytes_per_pixel, surface.width, surface.height, surface.depth,
                                      surface.block_height, surface.block_depth);
    }
    // Rows count at full pitch, padding included: 100 rows of pitch 256 cover 25600 bytes.
    return u64{surface.height} * surface.pitch;
}

// A rectangle [x0, x1) x [y0, y1) of whole pixels.
struct Rect {
    s32 x0;
    s32 y0;
    s32 x1;
    s32 y1;

    // Meaningful only after RectangleFault has accepted the rectangle: with x1 below x0 the
    // difference would turn into a huge unsigned count.
    u32 Width() const { return static_cast<u32>(x1 - x0); }
    u32 Height() const { return static_cast<u32>(y1 - y0); }
};

// Why a rectangle cannot be used on its surface, or null: rectangles must be
// ordered, start at or after the origin and end inside the surface (a pitch
// surface's rows are its pitch wide).
const char* RectangleFault(const Rect& rect, const Fermi2D::Surface& surface, u32 bytes_per_pixel) {
    if (rect.x1 < rect.x0 || rect.y1 < rect.y0) {
        return "reversed";
    }
    if (rect.x0 < 0 || rect.y0 < 0) {
        return "starts at a negative coordinate";
    }
    const bool pitch = surface.linear != Fermi2D::MemoryLayout::BlockLinear;
    // On a pitch surface the limit is in bytes, not pixels: with 4 bytes per pixel and a pitch of
    // 256, x1 = 64 ends at 256 and passes, x1 = 65 ends at 260 and is refused. The casts to
    // unsigned rely on the sign checks above.
    const u64 row_end = pitch ? u64{static_cast<u32>(rect.x1)} * bytes_per_pixel : static_cast<u32>(rect.x1);
    const u64 row_limit = pitch ? surface.pitch : surface.width;
    if (row_end > row_limit || static_cast<u32>(rect.y1) > surface.height) {
        return "reaches outside its surface";
    }
    return nullptr;
}

// Monotonic linear interpolation: exact at both ends, never overshooting b.
f32 Lerp(f32 a, f32 b, f32 t) {
    // With ends of opposite sign, b - a could overflow, so the weighted sum is used; it gives
    // exactly a at t = 0 and b at t = 1.
    if ((a <= 0 && b >= 0) || (a >= 0 && b <= 0)) {
        return t * b + (1 - t) * a;
    }
    // a + (b - a) may miss b by a rounding error, hence the separate answer.
    if (t == 1) {
        return b;
    }
    const f32 x = a + t * (b - a);
    // Rounding may carry x just past b when t is close to 1; this holds it at b.
    return (t > 1) == (b > a) ? std::max(b, x) : std::min(b, x);
}

// Steps of the nearest-neighbour rule in 32.32 fixed point.
u64 NearestStep(u32 source, u32 destination) {
    // 2^32 stands for one source pixel. Shrinking 4 columns to 2 gives a step of 2 * 2^32, so
    // columns 0 and 2 are taken. The destination count must not be zero.
    return static_cast<u64>(std::llround(static_cast<double>(source) / destination * 4294967296.0));
}

// Destination pixel (x, y) takes source column floor(x dx), row floor(y dy),
// both kept inside the source rectangle.
template <typename Copy>
void NearestNeighbor(u32 sw, u32 sh, u32 dw, u32 dh, Copy&& copy) {
    if (dw == 0 || dh == 0) {
        return;
    }
    const u64 dx = NearestStep(sw, dw);
    const u64 dy = NearestStep(sh, dh);
    for (u32 y = 0; y < dh; ++y) {
        // The step is rounded and may be slightly too large, so the row is capped. sh - 1 needs at
        // least one source row, which Blit ensures whenever the destination has pixels.
        const u64 row = std::min<u64>((u64{y} * dy) >> 32, sh - 1);
        for (u32 x = 0; x < dw; ++x) {
            const u64 column = std::min<u64>((u64{x} * dx) >> 32, sw - 1);
            copy(u64{y} * dw + x, row * sw + column);
        }
    }
}

void Bilinear(std::span<const f32> input, std::span<f32> output, u32 sw, u32 sh, u32 dw, u32 dh) {
    if (dw == 0 || dh == 0) {
        return;
    }
    // The corner pixels of both rectangles are matched: 2 columns stretched to 3 give a factor of
    // 0.5, so the middle pixel is the mean of both. A single destination column would divide by
    // zero; it takes the first source column instead.
    const f32 fx = dw > 1 ? static_cast<f32>(sw - 1) / static_cast<f32>(dw - 1) : 0.0f;
    const f32 fy = dh > 1 ? static_cast<f32>(sh - 1) / static_cast<f32>(dh - 1) : 0.0f;
    const auto tap = [&](u32 column, u32 row, u32 component) {
        return input[(u64{row} * sw + column) * 4 + component];
    };
    for (u32 y = 0; y < dh; ++y) {
        const f32 v = static_cast<f32>(y) * fy;
        // Rounding must not place a tap past the last row.
        const u32 y0 = std::min(static_cast<u32>(std::floor(v)), sh - 1);
        // On a whole-numbered position ceil equals floor, so both taps are the same row and the
        // weight is 0.
        const u32 y1 = std::min(static_cast<u32>(std::ceil(v)), sh - 1);
        const f32 wy = v - std::floor(v);
        for (u32 x = 0; x < dw; ++x) {
            const f32 u = static_cast<f32>(x) * fx;
            const u32 x0 = std::min(static_cast<u32>(std::floor(u)), sw - 1);
            const u32 x1 = std::min(static_cast<u32>(std::ceil(u)), sw - 1);
            const f32 wx = u - std::floor(u);
            f32* const out = &output[(u64{y} * dw + x) * 4];
            for (u32 c = 0; c < 4; ++c) {
                const f32 top = Lerp(tap(x0, y0, c), tap(x1, y0, c), wx);
                const f32 bottom = Lerp(tap(x0, y1, c), tap(x1, y1, c), wx);
                out[c] = Lerp(top, bottom, wy);
            }
        }
    }
}

} // namespace

struct SoftwareBlitEngine::BlitEngineImpl {
    // Handed to the source accessor and then to the destination accessor, so the two must not be
    // alive together.
    std::vector<u8> guest_copy;
    // The pixel buffers hold just the rectangles, rows packed without padding; the float buffers
    // hold four floats for each of those pixels.
    Common::ScratchBuffer<u8> src_pixels;
    Common::ScratchBuffer<u8> dst_pixels;
    Common::ScratchBuffer<f32> src_floats;
    Common::ScratchBuffer<f32> dst_floats;
    ConverterFactory converters;
};

SoftwareBlitEngine::SoftwareBlitEngine(MemoryManager& memory_manager_)
    : memory_manager{memory_manager_}, impl{std::make_unique<BlitEngineImpl>()} {}

SoftwareBlitEngine::~SoftwareBlitEngine() = default;

bool SoftwareBlitEngine::Blit(const Fermi2D::Surface& src, const Fermi2D::Surface& dst,
                              const Fermi2D::Config& config) {
    const u32 src_bpp = BytesPerPixel(src.format);
    const u32 dst_bpp = BytesPerPixel(dst.format);
    const Rect src_rect{config.src_x0, config.src_y0, config.src_x1, config.src_y1};
    const Rect dst_rect{config.dst_x0, config.dst_y0, config.dst_x1, config.dst_y1};
    const u64 src_size = GuestSize(src, src_bpp);
    const u64 dst_size = GuestSize(dst, dst_bpp);
    const char* const src_fault = RectangleFault(src_rect, src, src_bpp);
    const char* const dst_fault = RectangleFault(dst_rect, dst, dst_bpp);
    const char* which = src_fault != nullptr ? "source rectangle" : "destination rectangle";
    const char* fault = src_fault != nullptr ? src_fault : dst_fault;
    // An empty source with a non-empty destination is refused because the samplers compute sw - 1
    // and sh - 1, which would wrap at zero. An empty destination is let through and stores no
    // pixel.
    if (fault == nullptr && (src_rect.Width() == 0 || src_rect.Height() == 0) && dst_rect.Width() != 0 &&
        dst_rect.Height() != 0) {
        which = "source rectangle";
        fault = "has no pixel to sample";
    } else if (fault == nullptr &&
               (src_size > std::numeric_limits<u32>::max() || dst_size > std::numeric_limits<u32>::max())) {
        which = "a surface";
        fault = "is larger than 4 GiB";
    }
    if (fault != nullptr) {
        LOG_ERROR(HW_GPU,
                  "Software blit skipped: source ({}, {})-({}, {}) of {}x{}, destination ({}, {})-({}, {}) of "
                  "{}x{}: {} {}",
                  src_rect.x0, src_rect.y0, src_rect.x1, src_rect.y1, src.width, src.height, dst_rect.x0,
                  dst_rect.y0, dst_rect.x1, dst_rect.y1, dst.width, dst.height, which, fault);
        return true;
    }
    const u32 sw = src_rect.Width();
    const u32 sh = src_rect.Height();
    const u32 dw = dst_rect.Width();
    const u32 dh = dst_rect.Height();
    BlitEngineImpl& state = *impl;

    // The source rectangle is taken out whole before the destination is
    // read, so overlapping rectangles copy the pixels as they were.
    state.src_pixels.resize_destructive(u64{sw} * sh * src_bpp);
    state.dst_pixels.resize_destructive(u64{dw} * dh * dst_bpp);
    {
        // The enclosing block ends this accessor's life before the destination's is made with the
        // same guest_copy.
        const SourceMemory source(memory_manager, src.Address(), src_size, &state.guest_copy);
        if (src.linear == Fermi2D::MemoryLayout::BlockLinear) {
            Texture::UnswizzleSubrect(state.src_pixels.span(), {source.data(), source.size()}, src_bpp, src.width,
                                      src.height, src.depth, src_rect.x0, src_rect.y0, sw, sh, src.block_height,
                                      src.block_depth, sw * src_bpp);
        } else {
            const u64 row_bytes = u64{sw} * src_bpp;
            // The rectangle's offset is added to each row in guest memory, while the scratch side
            // advances by row_bytes alone.
            for (u32 row = 0; row_bytes != 0 && row < sh; ++row) {
                std::memcpy(state.src_pixels.data() + row * row_bytes,
                            source.data() + (u64{static_cast<u32>(src_rect.y0)} + row) * src.pitch +
                                u64{static_cast<u32>(src_rect.x0)} * src_bpp,
                            row_bytes);
            }
        }
    }

    const bool same_format = src.format == dst.format;
    // At equal size either filter maps each pixel to itself, so the packed bytes are already the
    // result.
    if (same_format && sw == dw && sh == dh) {
        state.src_pixels.swap(state.dst_pixels);
    } else if (same_format && config.filter != Fermi2D::Filter::Bilinear) {
        NearestNeighbor(sw, sh, dw, dh, [&](u64 to, u64 from) {
            std::memcpy(state.dst_pixels.data() + to * dst_bpp, state.src_pixels.data() + from * src_bpp, dst_bpp);
        });
    } else {
        // Reached for differing formats, and for bilinear scaling even within one format, since
        // blending needs decoded components; sRGB colours are thus blended as linear values.
        state.src_floats.resize_destructive(u64{sw} * sh * 4);
        state.dst_floats.resize_destructive(u64{dw} * dh * 4);
        state.converters.GetFormatConverter(src.format)->ConvertTo(state.src_pixels.span(), state.src_floats.span());
        if (config.filter == Fermi2D::Filter::Bilinear) {
            Bilinear(state.src_floats.span(), state.dst_floats.span(), sw, sh, dw, dh);
        } else {
            // Indices count pixels, so both sides are scaled by the four floats of a pixel.
            NearestNeighbor(sw, sh, dw, dh, [&](u64 to, u64 from) {
                std::memcpy(state.dst_floats.data() + to * 4, state.src_floats.data() + from * 4, 4 * sizeof(f32));
            });
        }
        state.converters.GetFormatConverter(dst.format)->ConvertFrom(state.dst_floats.span(), state.dst_pixels.span());
    }

    // Spans the whole surface for reading and writing, although just the rectangle's bytes are
    // replaced below.
    DestinationMemory destination(memory_manager, dst.Address(), dst_size, &state.guest_copy);
    if (dst.linear == Fermi2D::MemoryLayout::BlockLinear) {
        Texture::SwizzleSubrect({destination.data(), destination.size()}, state.dst_pixels.span(), dst_bpp,
                                dst.width, dst.height, dst.depth, dst_rect.x0, dst_rect.y0, dw, dh,
                                dst.block_height, dst.block_depth, dw * dst_bpp);
    } else {
        const u64 row_bytes = u64{dw} * dst_bpp;
        for (u32 row = 0; row_bytes != 0 && row < dh; ++row) {
            std::memcpy(destination.data() + (u64{static_cast<u32>(dst_rect.y0)} + row) * dst.pitch +
                            u64{static_cast<u32>(dst_rect.x0)} * dst_bpp,
                        state.dst_pixels.data() + row * row_bytes, row_bytes);
        }
    }
    return true;
}

} // namespace Tegra::Engines::Blitter
