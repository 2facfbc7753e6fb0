// The window tests' rings of textures.
#include "window_ring.h"

#include <algorithm>

#include "bench.h"
#include "nvn/objects/texture.h"
#include "recording.h"

namespace nvn_test {

// The cast through uint32_t zero-extends, so -1 becomes 0x00000000ffffffff instead of filling the
// upper half with ones.
uint64_t Int(int32_t value) { return static_cast<uint32_t>(value); }

// Writes the texture handles into an array in guest memory and hands that to the builder. The
// array has room for at least one entry, so an empty list still gets a real address with a count
// of 0. The defaults go in before the textures, interval and active count, so that they cannot
// replace these.
uint64_t Builder(uint64_t device, const std::vector<uint64_t>& textures, int32_t interval, int32_t active) {
    const uint64_t builder = Alloc(64);
    const uint64_t array = Alloc(8 * std::max<size_t>(textures.size(), 1));
    for (size_t i = 0; i < textures.size(); ++i) nvn_test::Write<uint64_t>(array + 8 * i, textures[i]);
    Call("nvnWindowBuilderSetDevice", {builder, device});
    Call("nvnWindowBuilderSetDefaults", {builder});
    Call("nvnWindowBuilderSetTextures", {builder, Int(static_cast<int32_t>(textures.size())), array});
    Call("nvnWindowBuilderSetPresentInterval", {builder, Int(interval)});
    Call("nvnWindowBuilderSetNumActiveTextures", {builder, Int(active)});
    return builder;
}

// Each object needs those made before it: the queue and the sync take the device, the builder
// takes the device and the textures, and the window takes the finished builder.
Ring MakeRing(uint32_t count, int32_t interval, uint32_t format, int32_t active, uint32_t width, uint32_t height) {
    Ring ring;
    const uint64_t device_builder = Alloc(64);
    ring.device = Alloc(256);
    Call("nvnDeviceBuilderSetDefaults", {device_builder});
    Call("nvnDeviceInitialize", {ring.device, device_builder});
    const uint64_t queue_builder = Alloc(64);
    ring.queue = Alloc(0x2000);
    Call("nvnQueueBuilderSetDevice", {queue_builder, ring.device});
    Call("nvnQueueBuilderSetDefaults", {queue_builder});
    Call("nvnQueueInitialize", {ring.queue, queue_builder});
    ring.sync = Alloc(64);
    Call("nvnSyncInitialize", {ring.sync, ring.device});
    for (uint32_t i = 0; i < count; ++i) ring.textures.push_back(nvn_test::MakeTexture(width, height, format));
    ring.builder = Builder(ring.device, ring.textures, interval, active);
    ring.window = Alloc(384);
    Call("nvnWindowInitialize", {ring.window, ring.builder});
    return ring;
}

// The index comes back through a 4-byte slot in guest memory. The call's own result is dropped, so
// callers see only what was written there.
int32_t Acquire(const Ring& ring) {
    const uint64_t index = Alloc(4);
    Call("nvnWindowAcquireTexture", {ring.window, ring.sync, index});
    return nvn_test::Read<int32_t>(index);
}

void Present(const Ring& ring, int32_t index) { Call("nvnQueuePresentTexture", {ring.queue, ring.window, Int(index)}); }

void ClearTo(const Ring& ring, int32_t index, uint8_t r, uint8_t g, uint8_t b) {
    // One recorder serves every ring and call in the process, so each clear must end its recording
    // before the next begins.
    static const nvn_test::Recorder recorder = nvn_test::MakeRecorder(0x40000, 0x4000);
    const rt::nvn::TextureState state = rt::nvn::TextureStateOf(ring.textures[index]);
    const uint64_t colour = Alloc(16);
    const float values[4] = {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f};
    for (int i = 0; i < 4; ++i) nvn_test::Write<float>(colour + 4 * i, values[i]);
    Call("nvnCommandBufferBeginRecording", {recorder.cb});
    Call("nvnCommandBufferClearTexture",
         {recorder.cb, ring.textures[index], 0, nvn_test::Region(0, 0, 0, static_cast<int32_t>(state.builder.width), static_cast<int32_t>(state.builder.height), 1), colour, 0xf});
    const uint64_t list = Alloc(8);
    // Submit takes the address of an array of command handles, so the one handle is stored in
    // memory and passed with a count of 1.
    nvn_test::Write<uint64_t>(list, Call("nvnCommandBufferEndRecording", {recorder.cb}));
    Call("nvnQueueSubmitCommands", {ring.queue, 1, list});
}

} // namespace nvn_test
