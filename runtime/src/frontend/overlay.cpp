// The frame overlay: the statistics box, redrawn when the second or the
// shown flag changes, handed to the NVN presentation as pixels and to the
// emulated GPU's display path as a layer over a block-linear guest surface.
#include "frontend/overlay.h"

#include <atomic>
#include <span>

#include "env.h"
#include "memory/gpu_pin.h"
#include "memory/memory.h"
#include "options.h"
#include "frontend/overlay_canvas.h"
#include "rt.h"
#include "video_core/textures/decoders.h"
#include "frontend/window.h"

namespace rt::overlay {
namespace {

// The surface of the display layer: guest memory the game cannot reach,
// holding a 1280 x 720 RGBA picture in blocks of 16 GOBs.
constexpr uint64_t kSurfaceAddress = 0xf0000000;
constexpr uint64_t kSurfaceBytes = 0x400000;
constexpr uint32_t kSurfaceWidth = 1280;
constexpr uint32_t kSurfaceHeight = 720;
constexpr uint32_t kSurfaceBlockHeight = 4;
constexpr uint32_t kBytesPerPixel = 4;
constexpr uint32_t kBoxX = 16;
constexpr uint32_t kBoxY = 16;
constexpr uint32_t kPixelFormatRgba8888 = 1;
constexpr uint8_t kBlendPremultiplied = 1;
constexpr double kFlagSeconds = 3.0;
// No drawing produces this key, so the first call always draws.
constexpr uint64_t kNeverDrawn = ~uint64_t{0};

std::atomic<uint32_t> g_flag{0};
std::atomic<double> g_flag_until{-1.0};

bool Enabled() {
    static const bool enabled = [] {
        if (const std::optional<std::string> value = env::Get("RT_OVERLAY")) {
            return *value != "0";
        }
        return window::IsOpen() && options::Debug();
    }();
    return enabled;
}

uint64_t KeyNow() {
    return DrawingKey(Uptime().second, g_flag.load(), g_flag_until.load());
}

Canvas DrawNow() {
    const double now = Uptime().second;
    const uint32_t flag = now < g_flag_until.load() ? g_flag.load() : 0;
    return BoxCanvas(perf::LastSecond(), flag);
}

struct LayerState {
    bool set_up = false;
    uint64_t device_address = 0;
    uint64_t key = kNeverDrawn;
};

void SetUpSurface(LayerState& state) {
    const size_t size = Tegra::Texture::CalculateSize(true, kBytesPerPixel, kSurfaceWidth, kSurfaceHeight, 1,
                                                      kSurfaceBlockHeight, 0);
    if (size > kSurfaceBytes) {
        Fatal("overlay: surface of 0x%zx bytes does not fit", size);
    }
    // Starts as zeros: fully transparent.
    g_mem.Map(kSurfaceAddress, kSurfaceBytes, 0, kind::kInaccessible, "runtime overlay");
    state.device_address = PinHostRegion(kSurfaceAddress, kSurfaceBytes);
    state.set_up = true;
    Log("overlay: on (device address 0x%llx)", static_cast<unsigned long long>(state.device_address));
}

void DrawIntoSurface() {
    const Canvas canvas = DrawNow();
    // Straight through the host view: the runtime's own surface needs no
    // write tracking.
    const std::span<uint8_t> surface(g_mem.WindowBase() + kSurfaceAddress, kSurfaceBytes);
    Tegra::Texture::SwizzleSubrect(surface, canvas.pixels, kBytesPerPixel, kSurfaceWidth, kSurfaceHeight, 1, kBoxX,
                                   kBoxY, canvas.width, canvas.height, kSurfaceBlockHeight, 0,
                                   canvas.width * kBytesPerPixel);
}

} // namespace

std::optional<Box> CurrentBox() {
    if (!Enabled()) {
        return std::nullopt;
    }
    static Box box;
    static uint64_t drawn_key = kNeverDrawn;
    const uint64_t key = KeyNow();
    if (key != drawn_key) {
        box.pixels = DrawNow().pixels;
        drawn_key = key;
    }
    return box;
}

std::optional<gpu::DisplayLayer> Layer() {
    if (!Enabled()) {
        return std::nullopt;
    }
    static LayerState state;
    if (!state.set_up) {
        SetUpSurface(state);
    }
    const uint64_t key = KeyNow();
    if (key != state.key) {
        DrawIntoSurface();
        state.key = key;
    }
    gpu::DisplayLayer layer;
    layer.device_address = state.device_address;
    layer.offset = 0;
    layer.width = kSurfaceWidth;
    layer.height = kSurfaceHeight;
    layer.stride = kSurfaceWidth;
    layer.pixel_format = kPixelFormatRgba8888;
    layer.transform = 0;
    layer.crop_left = 0;
    layer.crop_top = 0;
    layer.crop_right = static_cast<int32_t>(kSurfaceWidth);
    layer.crop_bottom = static_cast<int32_t>(kSurfaceHeight);
    layer.blending = kBlendPremultiplied;
    return layer;
}

void ShowFlag(uint32_t flag) {
    g_flag.store(flag);
    g_flag_until.store(Uptime().second + kFlagSeconds);
}

} // namespace rt::overlay
