// The layer's diagnostic shadows on the game's own SDK functions, run by the
// call tap after the game's function returned: device integers compared
// with the layer's, and the queue's start-up commands saved to a file.
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "nvn/objects/device.h"
#include "nvn/layer.h"
#include "memory/memory.h"
#include "nvn/objects/memory_pools.h"
#include "nvn/objects/program.h"
#include "rt.h"
#include "nvn/services.h"
#include "kernel/threads.h"

namespace rt::nvn {

namespace {

// Compares the driver's answers with the layer's and captures a new queue's first commands,
// without changing what the game receives. InstallShadows hands the callbacks to the tap, which
// calls them with the registers as they were on entry and on return. Arguments therefore come from
// `before` and results from `after` or from guest memory the driver has just filled.
constexpr uint64_t kQueueCommandEnd = 0x16d0;   // the game driver's own queue layout
constexpr uint64_t kQueueCommandStart = 0x1700;
constexpr uint64_t kQueueLookBack = 0x100000;
constexpr uint64_t kMaxQueueDump = 0x1000000;

// Guards g_shadow_seen, since game threads may run the shadow at once.
std::mutex g_shadow_mu;
std::set<std::pair<uint32_t, int32_t>> g_shadow_seen;

void ShadowGetInteger(const char*, const GuestContext& before, const GuestContext&) {
    const uint32_t key = static_cast<uint32_t>(before.x[1]);
    int32_t driver = 0;
    g_mem.Read(before.x[2], &driver, sizeof driver);
    std::lock_guard lock(g_shadow_mu);
    // A repeated (key, answer) pair stops here; a key whose driver answer changes is logged again.
    if (!g_shadow_seen.emplace(key, driver).second) return;
    const uint32_t layer = DeviceInteger(CurrentContext(), key);
    Log("nvn shadow: nvnDeviceGetInteger(%u): driver 0x%x, layer 0x%x%s", key, static_cast<uint32_t>(driver), layer,
        static_cast<uint32_t>(driver) != layer ? "  DIFFERENT" : "");
}

// The range is saved only when it lies inside one readable mapping.
bool ReadableRange(uint64_t start, uint64_t end) {
    // One region must hold both ends, so a range that runs on into a neighbouring mapping is
    // refused; `end` is exclusive and may equal the region's end.
    const std::optional<Region> region = g_mem.Find(start);
    return region.has_value() && end <= region->end() && (region->permissions & kRead) != 0;
}

void ShadowQueueInit(const char*, const GuestContext& before, const GuestContext& after) {
    // The result is a boolean in the low byte; the upper bits of x0 carry no meaning.
    if ((after.x[0] & 0xff) == 0) return;
    const uint64_t queue = before.x[0];
    uint64_t end = 0;
    uint64_t start = 0;
    g_mem.Read(queue + kQueueCommandEnd, &end, sizeof end);
    g_mem.Read(queue + kQueueCommandStart, &start, sizeof start);
    if (const std::optional<Region> region = g_mem.Find(start)) {
        const uint64_t back = start > kQueueLookBack ? start - kQueueLookBack : 0;
        // Looks back 1 MiB but not past the mapping: start 0x5080000 in a region based at
        // 0x5000000 gives 0x5000000, not 0x4f80000.
        start = back > region->base ? back : region->base;
    }
    if (start >= end || end - start > kMaxQueueDump || !ReadableRange(start, end)) {
        Log("nvn tap: queue start-up commands: unexpected range 0x%llx..0x%llx", static_cast<unsigned long long>(start),
            static_cast<unsigned long long>(end));
        return;
    }
    std::vector<uint8_t> bytes(end - start);
    g_mem.Read(start, bytes.data(), bytes.size());
    if (FILE* file = std::fopen("nvn_queue_init.bin", "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    Log("nvn tap: queue start-up commands: %zu bytes from 0x%llx saved to nvn_queue_init.bin", bytes.size(),
        static_cast<unsigned long long>(start));
}

} // namespace

// Called once from tap::Init; functions wrapped before or after this get the shadows alike.
void InstallShadows() {
    tap::AddShadow("nvnDeviceGetInteger", &ShadowGetInteger);
    tap::AddShadow("nvnQueueInitialize", &ShadowQueueInit);
    InstallMemoryShadows();
    InstallTextureShadows();
    InstallCaptureShadows();
    InstallProgramShadows();
}

} // namespace rt::nvn
