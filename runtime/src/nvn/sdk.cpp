// Calls into the game's own NVN SDK, which stays in the game module: the
// layer asks it for the values it does not compute itself (most device
// integers, handle encodings). Names and result slots go through the host
// scratch region, under its one lock.
#include <map>
#include <mutex>
#include <string>

#include "nvn/layer.h"
#include "hle/load.h"
#include "memory/memory.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// Finds functions in the game's SDK by name and calls them as guest code. The bootstrap loader
// yields nvnDeviceGetProcAddress, which yields the rest, and RealProc remembers each answer.
// Scratch addresses are fixed and shared, so the lock is held from writing a name until the call
// that reads it returns.
std::map<std::string, uint64_t> g_real_cache;
// 0 until RealProc first needs it; guarded, like the cache, by the scratch lock.
uint64_t g_get_proc = 0;

void WriteScratchName(const std::string& name) { g_mem.Write(kScratchName, name.c_str(), name.size() + 1); }

uint64_t GameLoader() {
    if (GameBootstrap() == 0) {
        const std::vector<uint64_t> found = FindSymbol("nvnBootstrapLoader");
        // Exactly one match is required: none and several both end here.
        if (found.size() != 1) Fatal("nvn: the game's nvnBootstrapLoader is not in symbols.txt");
        SetGameBootstrap(found[0]);
    }
    return GameBootstrap();
}

} // namespace

std::unique_lock<std::recursive_mutex> LockScratch() {
    // Recursive because SdkDeviceInteger holds the lock while RealProc takes it again. Keep the
    // returned lock in a variable, or it is released at once.
    static std::recursive_mutex mu;
    return std::unique_lock(mu);
}

uint64_t RealProc(GuestContext* context, const std::string& name) {
    const auto lock = LockScratch();
    const auto cached = g_real_cache.find(name);
    if (cached != g_real_cache.end()) return cached->second;
    const uint64_t loader = GameLoader();
    if (g_get_proc == 0) {
        WriteScratchName("nvnDeviceGetProcAddress");
        g_get_proc = hle::CallGuest(context, loader, {kScratchName}, true);
        if (g_get_proc == 0) Fatal("nvn: the game's SDK has no nvnDeviceGetProcAddress");
    }
    WriteScratchName(name);
    const uint64_t address = hle::CallGuest(context, g_get_proc, {0, kScratchName}, true);
    // An address of 0 is cached too, so a missing function is not asked for again; callers decide
    // what that means.
    g_real_cache.emplace(name, address);
    return address;
}

uint64_t SdkPure(GuestContext* context, const char* name, uint64_t a, uint64_t b, uint64_t c) {
    static std::mutex mu;
    static std::map<std::string, uint64_t> functions;
    uint64_t address = 0;
    {
        std::lock_guard lock(mu);
        auto it = functions.find(name);
        if (it == functions.end()) it = functions.emplace(name, RealProc(context, name)).first;
        // Copied out so that the guest call runs without `mu`.
        address = it->second;
    }
    if (address == 0) Fatal("nvn: the game's SDK has no %s", name);
    return hle::CallGuest(context, address, {kScratchDevice, a, b, c}, true);
}

uint32_t SdkDeviceInteger(GuestContext* context, uint32_t key) {
    const auto lock = LockScratch();
    static const uint64_t get_integer = RealProc(context, "nvnDeviceGetInteger");
    const uint32_t zero = 0;
    // Cleared first, so a call that stores nothing reads back as 0 instead of an earlier result.
    g_mem.Write(kScratchInteger, &zero, sizeof zero);
    hle::CallGuest(context, get_integer, {kScratchDevice, key, kScratchInteger}, true);
    uint32_t value = 0;
    g_mem.Read(kScratchInteger, &value, sizeof value);
    return value;
}

} // namespace rt::nvn
