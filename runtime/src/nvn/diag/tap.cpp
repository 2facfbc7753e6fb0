// The call tap's wrappers: the bootstrap override, the wrapping of every
// answer, the per-call counters, the device information after a successful
// nvnDeviceInitialize and the shadows.
#include "nvn/diag/tap.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "env.h"
#include "frontend/perf.h"
#include "hle/hle.h"
#include "hle/load.h"
#include "kernel/threads.h"
#include "memory/memory.h"
#include "nvn/layer.h"
#include "rt.h"

namespace rt::nvn::tap {

namespace {

// Puts a counting wrapper between the game and its SDK. BootstrapTap wraps the first function
// pointer the game obtains, and TapFn wraps what nvnDeviceGetProcAddress returns, so interception
// spreads from answer to answer. Wrap creates one Fn per (name, address) pair and passes it to
// TapFn as user data. g_mu protects the lookup tables, while the mutex in an Fn protects its
// counters. Records and shadow lists are not removed, which lets running calls use them without
// holding g_mu.
inline constexpr uint64_t kHostRegionSize = 1ull << 20;
inline constexpr uint32_t kDeviceIntegers = 106;
inline constexpr uint32_t kDeviceInfoPerLine = 16;

std::mutex g_mu; // over g_fns and g_shadows
// The name is part of the key, so one address handed out under two names is counted separately.
// The unique_ptr keeps the Fn at a fixed address for the raw pointers given out by Wrap, FindFn
// and AllFns.
std::map<std::pair<std::string, uint64_t>, std::unique_ptr<Fn>> g_fns;
std::map<std::string, const ShadowList*> g_shadows;
// Every list ever published, superseded ones included: a running call may
// still hold one, so none is freed before the process ends.
std::vector<std::unique_ptr<ShadowList>> g_published;
std::atomic<uint64_t> g_bootstrap{0};
std::atomic<uint64_t> g_first_calls{0};

// Index 3 reads x3, 100 reads the low 64 bits of v0, and -1 gives 0, so unused slots do not split
// otherwise equal tuples.
uint64_t Register(const GuestContext& context, int32_t index) {
    if (index < 0) return 0;
    if (index < 100) return context.x[index];
    return context.vreg[index - 100][0];
}

Tuple SampleArgs(const ArgSpec& spec, const GuestContext& context) {
    return {Register(context, spec.regs[0]), Register(context, spec.regs[1]), Register(context, spec.regs[2]),
            Register(context, spec.regs[3])};
}

// The device's 106 integer properties as the game's own SDK answers them,
// logged 16 to a line.
void LogDeviceInfo(GuestContext* context, uint64_t device) {
    // Held for the whole loop, because the queries share one scratch word with other users.
    const auto scratch = LockScratch();
    const uint64_t get_integer = RealProc(context, "nvnDeviceGetInteger");
    std::string line;
    for (uint32_t i = 0; i < kDeviceIntegers; ++i) {
        // Cleared before the query, so an index the driver does not answer prints 0 and not the
        // previous value.
        g_mem.Write(kScratchInteger, "\0\0\0\0", 4);
        hle::CallGuest(context, get_integer, {device, i, kScratchInteger}, true);
        uint32_t value = 0;
        g_mem.Read(kScratchInteger, &value, sizeof value);
        char item[32];
        std::snprintf(item, sizeof item, " %u=0x%x", i, value);
        line += item;
        // The second condition flushes the short last line: 106 values make six lines of 16 and
        // one of 10.
        if ((i + 1) % kDeviceInfoPerLine == 0 || i + 1 == kDeviceIntegers) {
            Log("nvn tap: device info%s", line.c_str());
            line.clear();
        }
    }
}

std::string ReadName(uint64_t address) { return address != 0 ? g_mem.ReadString(address, kMaxNameRead) : std::string(); }

// Runs in place of the SDK function on the calling thread. The call is counted before the original
// runs, with the registers still holding the arguments.
void TapFn(GuestContext* context, void* user) {
    Fn& fn = *static_cast<Fn*>(user);
    const KThread* thread = CurrentThread();
    const uint64_t thread_id = thread != nullptr ? thread->id : 0;
    CountCall(fn, perf::Frames(), Uptime().second, thread != nullptr ? &thread_id : nullptr, *context);

    // Loaded once, so the decision to copy the registers and the loop after the call use the same
    // list even if AddShadow publishes another meanwhile.
    const ShadowList* shadows = fn.shadows.load(std::memory_order_acquire);
    std::unique_ptr<GuestContext> entry;
    // The context is copied only when a shadow needs it, and before the original call overwrites
    // the registers.
    if (shadows != nullptr) entry = std::make_unique<GuestContext>(*context);
    // The requested name must be read now, because x1 need not survive the call.
    const std::string requested = fn.is_get_proc_address ? ReadName(context->x[1]) : std::string();
    const uint64_t x0_on_entry = context->x[0];

    hle::CallOriginal(context, fn.address);

    // A null answer stays null, so the game still sees that the function does not exist.
    if (fn.is_get_proc_address && context->x[0] != 0) context->x[0] = Wrap(requested, context->x[0]);
    // x0 now holds the result, hence the device address saved on entry.
    if (fn.name == "nvnDeviceInitialize" && (context->x[0] & 0xff) != 0) LogDeviceInfo(context, x0_on_entry);
    if (entry != nullptr) {
        for (const Shadow shadow : *shadows) shadow(fn.name.c_str(), *entry, *context);
    }
}

void BootstrapTap(GuestContext* context, void*) {
    const std::string name = ReadName(context->x[0]);
    hle::CallOriginal(context, g_bootstrap.load());
    Log("nvn tap: nvnBootstrapLoader(\"%s\") -> %s", name.c_str(), Describe(context->x[0]).c_str());
    if (context->x[0] != 0) context->x[0] = Wrap(name, context->x[0]);
}

} // namespace

// Without RT_NVN_TAP nothing is overridden and no writer thread starts.
void Init() {
    if (!env::Get("RT_NVN_TAP").has_value()) return;
    g_bootstrap.store(hle::OverrideGuestFunction("nvnBootstrapLoader", &BootstrapTap, nullptr));
    InstallShadows();
    Log("nvn tap: on (nvn_census.tsv, nvn_args.tsv every 10 s)");
    std::thread([] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(10));
            WriteOutput();
        }
    }).detach();
}

uint64_t Wrap(const std::string& name, uint64_t address) {
    // Addresses in the host region are returned as they are, which also keeps a wrapper from being
    // wrapped again.
    if (address >= kHostFunctionBase && address < kHostFunctionBase + kHostRegionSize) return address;
    std::lock_guard lock(g_mu);
    // Asking again for the same pair returns the same wrapper, so its counts stay in one record.
    if (const auto it = g_fns.find({name, address}); it != g_fns.end()) return it->second->wrapper;
    if (FindFunc(address) == nullptr) {
        Fatal("nvn tap: %s is at %s, which is not a lifted function start", name.c_str(), Describe(address).c_str());
    }
    auto fn = std::make_unique<Fn>();
    fn->name = name;
    fn->address = address;
    fn->is_get_proc_address = name == "nvnDeviceGetProcAddress";
    fn->spec = FindArgSpec(name);
    // Read under the lock AddShadow also takes: a list added earlier is picked up here, a later
    // one is stored by AddShadow's loop.
    if (const auto it = g_shadows.find(name); it != g_shadows.end()) fn->shadows.store(it->second);
    // The callback keeps a raw pointer; ownership moves to g_fns below, where entries are not
    // erased.
    fn->wrapper = hle::RegisterHostFunction("nvn tap: " + name, &TapFn, fn.get());
    const uint64_t wrapper = fn->wrapper;
    g_fns.emplace(std::make_pair(name, address), std::move(fn));
    return wrapper;
}

Fn* FindFn(const std::string& name, uint64_t address) {
    std::lock_guard lock(g_mu);
    const auto it = g_fns.find({name, address});
    return it != g_fns.end() ? it->second.get() : nullptr;
}

// The pointers stay usable after g_mu is released, but their counters must be read under fn.mu.
std::vector<Fn*> AllFns() {
    std::lock_guard lock(g_mu);
    std::vector<Fn*> fns;
    fns.reserve(g_fns.size());
    for (const auto& [key, fn] : g_fns) fns.push_back(fn.get());
    return fns;
}

// Updates the totals in one locked step. Calls in frames 5, 5, 5 and 7 give calls 4, frames 2 and
// per_frame_max 3.
void CountCall(Fn& fn, uint64_t frame, double seconds, const uint64_t* thread_id, const GuestContext& entry) {
    std::lock_guard lock(fn.mu);
    if (++fn.calls == 1) {
        fn.order = g_first_calls.fetch_add(1) + 1;
        fn.first_frame = frame;
        fn.first_s = seconds;
    }
    fn.last_frame = frame;
    fn.last_s = seconds;
    // current_frame starts at ~0, so the first call takes the other branch and makes frames at
    // least 1.
    if (frame == fn.current_frame) {
        ++fn.current_frame_calls;
    } else {
        ++fn.frames;
        fn.current_frame = frame;
        fn.current_frame_calls = 1;
    }
    fn.per_frame_max = std::max(fn.per_frame_max, fn.current_frame_calls);
    if (thread_id != nullptr) fn.threads.insert(*thread_id);
    if (fn.spec == nullptr) return;
    const Tuple tuple = SampleArgs(*fn.spec, entry);
    // Once 256 distinct tuples are stored, known ones keep counting and new ones go to
    // other_calls, which bounds the map.
    if (const auto it = fn.values.find(tuple); it != fn.values.end()) {
        ++it->second;
    } else if (fn.values.size() < kMaxTuples) {
        fn.values.emplace(tuple, 1);
    } else {
        ++fn.other_calls;
    }
}

// A new list is published for every added shadow; old lists are never
// freed, since a running call may still hold one.
void AddShadow(const char* name, Shadow shadow) {
    std::lock_guard lock(g_mu);
    // A reference into the map, so the assignment to `current` below is what makes the new list
    // visible to later lookups.
    const ShadowList*& current = g_shadows[name];
    auto list = current != nullptr ? std::make_unique<ShadowList>(*current) : std::make_unique<ShadowList>();
    list->push_back(shadow);
    const ShadowList* next = list.get();
    g_published.push_back(std::move(list));
    current = next;
    for (auto& [key, fn] : g_fns) {
        // The release store pairs with the acquire load in TapFn, so a call that sees the pointer
        // sees the complete list.
        if (key.first == name) fn->shadows.store(next, std::memory_order_release);
    }
}

void RunShadows(const char* name, const GuestContext& before, const GuestContext& after) {
    const ShadowList* shadows = nullptr;
    {
        // The lock ends before the shadows run, so a shadow that itself reaches Wrap or AddShadow
        // cannot block on g_mu.
        std::lock_guard lock(g_mu);
        if (const auto it = g_shadows.find(name); it != g_shadows.end()) shadows = it->second;
    }
    if (shadows == nullptr) return;
    for (const Shadow shadow : *shadows) shadow(name, before, after);
}

} // namespace rt::nvn::tap
