// A GPU of the test's own in the bridge's state, in place of the one
// bring-up made: it shares bring-up's host1x block (its syncpoints and
// device memory) and composes with a recording renderer, which records the
// layers of every composition, can take its time, and serves a pending
// capture with a known picture.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/settings.h"
#include "core_shims/gpu_bridge.h"
#include "core_shims/gpu_state.h"
#include "video_core/framebuffer_config.h"
#include "video_core/gpu.h"
#include "video_core/renderer_base.h"
#include "video_core/renderer_null/null_rasterizer.h"

namespace bridge_gpu {

struct Window : Core::Frontend::EmuWindow {
    std::unique_ptr<Core::Frontend::GraphicsContext> CreateSharedContext() const override {
        return std::make_unique<Core::Frontend::GraphicsContext>();
    }
    bool IsShown() const override { return true; }
};

// The colour a served capture gives the pixel at (x, y), as B, G, R, A.
inline uint32_t CapturedPixel(uint32_t x, uint32_t y) { return (x & 0xFF) | (y & 0xFF) << 8 | 0x40u << 16 | 0xFFu << 24; }

class RecordingRenderer : public ZirerOvod::RendererBase {
public:
    RecordingRenderer(Core::Frontend::EmuWindow& window, Tegra::GPU& gpu)
        : RendererBase(window, std::make_unique<Core::Frontend::GraphicsContext>()), rasterizer{gpu} {}

    void Composite(std::span<const Tegra::FramebufferConfig> layers) override {
        std::chrono::milliseconds wait;
        {
            std::lock_guard lock(mutex);
            compositions.emplace_back(layers.begin(), layers.end());
            wait = delay;
        }
        std::this_thread::sleep_for(wait);
        ServeCapture();
        std::lock_guard lock(mutex);
        ++finished;
    }
    std::vector<u8> GetAppletCaptureBuffer() override { return {}; }
    ZirerOvod::RasterizerInterface* ReadRasterizer() override { return &rasterizer; }
    std::string GetDeviceVendor() const override { return "recording"; }

    std::vector<std::vector<Tegra::FramebufferConfig>> Compositions() {
        std::lock_guard lock(mutex);
        return compositions;
    }
    uint64_t Finished() {
        std::lock_guard lock(mutex);
        return finished;
    }
    // Forgets the compositions and sets how long each takes.
    void Reset(std::chrono::milliseconds composite_delay = std::chrono::milliseconds(0)) {
        std::lock_guard lock(mutex);
        compositions.clear();
        finished = 0;
        delay = composite_delay;
    }

private:
    // As a drawing renderer does: the composed picture into the requested
    // buffer, then the completion.
    void ServeCapture() {
        if (!renderer_settings.screenshot_requested) return;
        const Layout::FramebufferLayout& layout = renderer_settings.screenshot_framebuffer_layout;
        auto* pixels = static_cast<uint8_t*>(renderer_settings.screenshot_bits);
        for (uint32_t y = 0; y < layout.height; ++y) {
            for (uint32_t x = 0; x < layout.width; ++x) {
                const uint32_t pixel = CapturedPixel(x, y);
                std::memcpy(pixels + (size_t{y} * layout.width + x) * 4, &pixel, 4);
            }
        }
        renderer_settings.screenshot_complete_callback(true);
        renderer_settings.screenshot_requested = false;
    }

    Null::RasterizerNull rasterizer;
    std::mutex mutex;
    std::vector<std::vector<Tegra::FramebufferConfig>> compositions;
    uint64_t finished = 0;
    std::chrono::milliseconds delay{0};
};

// Brings the GPU up (once) and puts a GPU with the recording renderer in
// its place for the rest of the process.
inline RecordingRenderer& Install() {
    static RecordingRenderer* const renderer = [] {
        rt::gpu::Init();
        // Never destroyed: presenter threads may compose until the process ends.
        static Window* const window = new Window;
        static Tegra::GPU* const gpu = new Tegra::GPU(rt::gpu::State().system, true, false);
        auto owned = std::make_unique<RecordingRenderer>(*window, *gpu);
        RecordingRenderer* const made = owned.get();
        gpu->BindRenderer(std::move(owned));
        gpu->Start();
        rt::gpu::State().gpu = gpu;
        return made;
    }();
    return *renderer;
}

// The renderer setting, which decides whether the renderer draws.
inline void SetDraws(bool draws) {
    Settings::values.backend.SetValue(draws ? Settings::RendererBackend::Vulkan : Settings::RendererBackend::Null);
}

} // namespace bridge_gpu
