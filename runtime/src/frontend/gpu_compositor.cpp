/*
 * Holds the renderer's two entry points as atomic function pointers and forwards each display call
 * to the matching one, answering false while that pointer is null. The two are stored one after
 * the other, so a reader can briefly find one set and the other not.
 */
#include "frontend/gpu_compositor.h"

#include <atomic>

namespace rt::gpu {
namespace {

// Set once at the GPU's bring-up and read by the presenter thread.
std::atomic<bool (*)(const std::vector<DisplayLayer>&)> g_compose{nullptr};
std::atomic<bool (*)(const std::vector<DisplayFence>&)> g_wait_for_fences{nullptr};

} // namespace

void SetCompositor(const Compositor& compositor) {
    g_compose.store(compositor.compose, std::memory_order_release);
    g_wait_for_fences.store(compositor.wait_for_fences, std::memory_order_release);
}

bool ComposeThroughCompositor(const std::vector<DisplayLayer>& layers) {
    const auto compose = g_compose.load(std::memory_order_acquire);
    return compose != nullptr && compose(layers);
}

bool WaitThroughCompositor(const std::vector<DisplayFence>& fences) {
    const auto wait = g_wait_for_fences.load(std::memory_order_acquire);
    return wait != nullptr && wait(fences);
}

} // namespace rt::gpu
