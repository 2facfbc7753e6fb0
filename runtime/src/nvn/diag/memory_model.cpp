// The model shadows of memory pools (call tap only, where the game's own
// driver runs): what the driver answered for each pool, compared with what
// the layer would answer, and the driver's GPU addresses as guest addresses.
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "nvn/layer.h"
#include "nvn/objects/memory_pools.h"
#include "rt.h"
#include "nvn/services.h"
#include "kernel/threads.h"

namespace rt::nvn {

namespace {

// Compared with the pools recorded at that moment, not with the pools logged so far: once a
// finalised pool drops the map below 20, the next initialisation is logged again.
constexpr size_t kLoggedPools = 20;
constexpr uint64_t kLoggedDifferences = 10;

struct ModelPool {
    uint64_t storage;
    uint64_t size;
    uint64_t flags;
    // The driver's answer at initialisation, kept both as the reference for later address queries
    // and as the base that DriverGpuToGuest translates from.
    uint64_t driver_gpu;
};

// Guards both maps below. It is not recursive, and ModelResult takes it itself, so a caller must
// have released it first.
std::mutex g_model_mu;
std::map<uint64_t, ModelPool> g_model_pools;
std::map<std::string, std::pair<uint64_t, uint64_t>> g_model_counts; // calls checked, calls different

uint64_t CallSdk(GuestContext* context, const char* name, uint64_t argument) {
    return hle::CallGuest(context, RealProc(context, name), {argument}, true);
}

void ShadowPoolInitialize(const char*, const GuestContext& before, const GuestContext& after) {
    // A bool result occupies only the low byte of x0, so the rest is masked off. A failed
    // initialisation leaves no record, and later queries on that pool go unchecked.
    if ((after.x[0] & 0xff) == 0) return;
    // Arguments come from the registers before the call, since x0 holds the result afterwards.
    const uint64_t pool = before.x[0];
    const uint64_t builder = before.x[1];
    GuestContext* context = CurrentContext();
    // The guest calls run before the lock is taken, so g_model_mu is never held while guest code
    // executes.
    const ModelPool model{CallSdk(context, "nvnMemoryPoolBuilderGetMemory", builder),
                          CallSdk(context, "nvnMemoryPoolBuilderGetSize", builder),
                          CallSdk(context, "nvnMemoryPoolBuilderGetFlags", builder),
                          CallSdk(context, "nvnMemoryPoolGetBufferAddress", pool)};
    std::lock_guard lock(g_model_mu);
    if (g_model_pools.size() < kLoggedPools) {
        Log("nvn model: pool 0x%llx: storage 0x%llx size 0x%llx flags 0x%x, driver GPU address 0x%llx",
            static_cast<unsigned long long>(pool), static_cast<unsigned long long>(model.storage),
            static_cast<unsigned long long>(model.size), static_cast<uint32_t>(model.flags),
            static_cast<unsigned long long>(model.driver_gpu));
    }
    // Assignment rather than insert: a pool initialised again at the same address replaces its old
    // record.
    g_model_pools[pool] = model;
}

void ShadowPoolFinalize(const char*, const GuestContext& before, const GuestContext&) {
    std::lock_guard lock(g_model_mu);
    g_model_pools.erase(before.x[0]);
}

void ShadowPoolQuery(const char* name, const GuestContext& before, const GuestContext& after) {
    const uint64_t pool = before.x[0];
    ModelPool model{};
    {
        // The record is copied out in this scope so that the lock is free again when ModelResult
        // needs it.
        std::lock_guard lock(g_model_mu);
        const auto it = g_model_pools.find(pool);
        if (it == g_model_pools.end()) return;
        model = it->second;
    }
    const uint64_t driver = after.x[0];
    const std::string which = name;
    uint64_t layer = 0;
    bool agree = false;
    if (which == "nvnMemoryPoolMap") {
        layer = (model.flags & kPoolCpuNoAccess) != 0 ? 0 : model.storage;
        agree = driver == layer;
    } else if (which == "nvnMemoryPoolGetFlags") {
        layer = model.flags;
        // Only the low halves count: a 32-bit result leaves the upper half of the register
        // unspecified.
        agree = static_cast<uint32_t>(driver) == static_cast<uint32_t>(model.flags);
    } else if (which == "nvnMemoryPoolGetSize") {
        layer = model.size;
        agree = driver == layer;
    } else if (which == "nvnMemoryPoolGetBufferAddress") {
        layer = (model.flags & kPoolGpuNoAccess) != 0 ? 0 : model.storage;
        // The driver's address space differs from ours: what is checked is
        // that it answers as it did at initialisation.
        const bool layer_none = layer == 0 || model.storage == 0;
        // Two conditions: both sides agree on whether there is an address at all, and the driver
        // repeats its first answer. With kPoolGpuNoAccess set, layer is 0, so the driver must
        // answer 0 now and have answered 0 at initialisation.
        agree = layer_none == (driver == 0) && driver == model.driver_gpu;
    } else {
        return;
    }
    ModelResult(name, agree, pool, driver, layer);
}

// Strips trailing zeros: 1000 goes to 100, 10, 1 and passes, 20 stops at 2 and fails, and 0 fails
// without entering the loop.
bool IsPowerOfTen(uint64_t count) {
    while (count >= 10 && count % 10 == 0) count /= 10;
    return count == 1;
}

} // namespace

void ModelResult(const char* name, bool agree, uint64_t pool, uint64_t driver, uint64_t layer) {
    std::lock_guard lock(g_model_mu);
    auto& [calls, differences] = g_model_counts[name];
    ++calls;
    // The short circuit matters: differences grows only on a disagreement, and continues to grow
    // after the log limit is reached, so the totals below stay exact.
    if (!agree && ++differences <= kLoggedDifferences) {
        Log("nvn model: %s(0x%llx): driver 0x%llx, layer would answer 0x%llx", name,
            static_cast<unsigned long long>(pool), static_cast<unsigned long long>(driver),
            static_cast<unsigned long long>(layer));
    }
    if (IsPowerOfTen(calls)) {
        Log("nvn model: %s: %llu calls checked, %llu different", name, static_cast<unsigned long long>(calls),
            static_cast<unsigned long long>(differences));
    }
}

void InstallMemoryShadows() {
    tap::AddShadow("nvnMemoryPoolInitialize", &ShadowPoolInitialize);
    tap::AddShadow("nvnMemoryPoolFinalize", &ShadowPoolFinalize);
    for (const char* name : {"nvnMemoryPoolMap", "nvnMemoryPoolGetFlags", "nvnMemoryPoolGetSize",
                             "nvnMemoryPoolGetBufferAddress"}) {
        // One handler serves these four names and tells them apart by string, so a name added here
        // also needs a branch in ShadowPoolQuery.
        tap::AddShadow(name, &ShadowPoolQuery);
    }
}

uint64_t DriverGpuToGuest(uint64_t gpu) {
    std::lock_guard lock(g_model_mu);
    for (const auto& [pool, model] : g_model_pools) {
        // One unsigned comparison tests both ends, as an address below the pool wraps to a huge
        // offset. With driver_gpu 0x5000 and size 0x1000, 0x5010 gives storage + 0x10, while
        // 0x4FF0 wraps and is passed over.
        if (model.driver_gpu != 0 && gpu - model.driver_gpu < model.size) return model.storage + (gpu - model.driver_gpu);
    }
    return 0;
}

} // namespace rt::nvn
