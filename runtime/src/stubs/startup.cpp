// Stand-ins for the modules named in startup.h. They do what start-up can
// rely on without the module (nothing, or the module's own answer where it
// is trivial) and stop fatally where a game would have to run.
#include "stubs/startup.h"

namespace rt {

// Stand-ins until the capture module lands: nothing is queued or written.
void CaptureAsync(std::function<void()>) {}
void CapturePng(const PresentedBuffer&, const std::string&) {}
bool WriteBgraPng(const std::string&, uint32_t, uint32_t, const uint8_t*) { return false; }
void FinishCaptures() {}

} // namespace rt

namespace rt::diag {
void Start() {}
} // namespace rt::diag

namespace rt::perf {
// Stand-ins until the frame statistics module lands: no frame is counted.
void OnPresent() {}
Second LastSecond() { return {}; }
uint64_t Frames() { return 0; }
double LastFrameUptime() { return 0; }
} // namespace rt::perf

namespace rt::overlay {
// Stand-ins until the overlay module lands: the overlay is off.
std::optional<Box> CurrentBox() { return std::nullopt; }
std::optional<gpu::DisplayLayer> Layer() { return std::nullopt; }
void ShowFlag(uint32_t) {}
} // namespace rt::overlay
