// The draw log's frame and the program toggle: plain process-wide values.
#include "nvn/draw_log.h"

#include <atomic>

namespace rt::nvn {

namespace {

std::atomic<uint64_t> g_draw_log_frame{0};
std::atomic<bool> g_skip_toggled{false};

} // namespace

void SetDrawLogFrame(uint64_t frame) { g_draw_log_frame = frame; }
uint64_t DrawLogFrame() { return g_draw_log_frame; }

bool FlipToggledPrograms() {
    bool skipped = g_skip_toggled.load();
    while (!g_skip_toggled.compare_exchange_weak(skipped, !skipped)) {
    }
    return !skipped;
}

} // namespace rt::nvn
