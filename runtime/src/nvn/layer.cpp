// The entry registry: every NVN name gets a host function in table order;
// each call passes through Trampoline, which logs the first call of an
// entry point and runs its implementation or stops the run naming it.
#include "nvn/layer.h"

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>

#include "hle/hle.h"
#include "env.h"
#include "hle/load.h"
#include "memory/memory.h"
#include "nvn/nvn.h"
#include "rt.h"
#include "nvn/services.h"

namespace rt::nvn {

namespace {

// Builds the table that maps each NVN name to a guest-callable address. Static initialisers fill
// Registry through RegisterProc; Init then checks those names, gives each table name a Proc and a
// host function, and overrides the game's bootstrap loader. From then on Bootstrap answers the
// game's name queries through Lookup, and calls to the returned addresses reach Trampoline, which
// forwards them to the registered thunk or to Unimplemented.
const char* const kNames[] = {
#include "nvn/names.inc"
};
// kNameCount sizes g_procs and bounds the loop over kNames, so a different table length would
// leave names out or read past the end.
static_assert(std::size(kNames) == kNameCount);

struct Proc {
    const char* name;
    Thunk thunk;
    std::atomic<bool> called;
};

// A function-local static, because RegisterProc runs from static initialisers whose order across
// units is not fixed; the map is built on first use.
std::map<std::string, Thunk>& Registry() {
    static std::map<std::string, Thunk> registry;
    return registry;
}

// Host functions keep raw pointers to these elements as their user argument, so the array must
// stay in place once RegisterAll has handed them out.
std::unique_ptr<Proc[]> g_procs;
// Filled by Init before guest threads run; read without a lock afterwards.
std::unordered_map<std::string, uint64_t> g_addresses;
std::atomic<uint32_t> g_first_calls{0};
std::atomic<uint64_t> g_bootstrap{0};

std::mutex g_told_mu;
std::set<std::string> g_told;

void Unimplemented(GuestContext* context, void* user) {
    const Proc* proc = static_cast<const Proc*>(user);
    // x30 is the link register, so the message names the place the guest call returns to.
    Fatal("nvn: %s is not implemented yet (NVN layer, RT_GPU=nvn), called from %s", proc->name,
          Describe(context->x[30]).c_str());
}

void Trampoline(GuestContext* context, void* user) {
    Proc* proc = static_cast<Proc*>(user);
    // The plain load keeps later calls cheap; when threads race on the first call, the exchange
    // lets exactly one of them log it.
    if (!proc->called.load(std::memory_order_relaxed) && !proc->called.exchange(true)) {
        const uint32_t count = g_first_calls.fetch_add(1) + 1;
        Log("nvn: first call #%u %s", count, proc->name);
    }
    // The thunk receives the Proc as its user argument, which is where Unimplemented gets the
    // name.
    proc->thunk(context, proc);
}

void Bootstrap(GuestContext* context, void*) {
    if (env::Get("RT_NVN_DIFFTEST").has_value()) {
        static std::once_flag once;
        // The game may ask the loader for many names; the test runs on the first request only.
        std::call_once(once, [context] { RunDiffTest(context); });
    }
    if (const auto folder = env::Get("RT_NVN_SHADERTEST")) RunShaderTest(*folder);
    if (env::Get("RT_NVN_SEED_ONLY").has_value()) RunSeedOnly();
    // x0 carries the name's address in and the function's address out; a null address is looked up
    // as an empty name.
    const std::string name = context->x[0] != 0 ? g_mem.ReadString(context->x[0], kMaxNameRead) : std::string();
    context->x[0] = Lookup(name);
    Log("nvn: nvnBootstrapLoader(\"%s\") -> %s", name.c_str(), Describe(context->x[0]).c_str());
}

// Every registered name must be an NVN name.
void CheckRegistry() {
    // string_view makes the set compare characters; plain pointers would compare addresses.
    const std::set<std::string_view> names(std::begin(kNames), std::end(kNames));
    for (const auto& [name, thunk] : Registry()) {
        if (!names.contains(name)) Fatal("nvn: the layer defines %s, which is no NVN name (names.inc)", name.c_str());
    }
}

void RegisterAll() {
    g_procs = std::make_unique<Proc[]>(kNameCount);
    g_addresses.clear();
    for (size_t i = 0; i < kNameCount; ++i) {
        const auto it = Registry().find(kNames[i]);
        Proc& proc = g_procs[i];
        proc.name = kNames[i];
        proc.thunk = it != Registry().end() ? it->second : &Unimplemented;
        proc.called.store(false);
        g_addresses[kNames[i]] = hle::RegisterHostFunction(kNames[i], &Trampoline, &proc);
    }
}

void LogCoverage() {
    std::string missing;
    for (const char* name : kNames) {
        if (!Registry().contains(name)) missing.append(" ").append(name);
    }
    // The registry's size is the implemented count only because CheckRegistry has already refused
    // names outside the table.
    Log("nvn: NVN layer on (RT_GPU=nvn): %zu of %zu functions implemented", Registry().size(), kNameCount);
    Log("nvn: not implemented:%s", missing.c_str());
}

} // namespace

void RegisterProc(const char* name, Thunk thunk) {
    if (!Registry().emplace(name, thunk).second) Fatal("nvn: %s registered twice", name);
}

uint64_t GameBootstrap() { return g_bootstrap.load(); }
void SetGameBootstrap(uint64_t address) { g_bootstrap.store(address); }

void Init() {
    if (!Enabled()) return;
    // Must come first: RegisterAll looks up table names only, so a misspelled registration would
    // otherwise be passed over silently. The loader is overridden last, when the addresses it
    // hands out exist.
    CheckRegistry();
    RegisterAll();
    SetGameBootstrap(hle::OverrideGuestFunction("nvnBootstrapLoader", &Bootstrap, nullptr));
    LogCoverage();
}

uint64_t Lookup(const std::string& name) {
    const auto it = g_addresses.find(name);
    if (it != g_addresses.end()) return it->second;
    // The lock guards only the set of names already reported; g_addresses is read without it.
    std::lock_guard lock(g_told_mu);
    if (g_told.insert(name).second) Log("nvn: no function %s (answered 0, as the driver does)", name.c_str());
    return 0;
}

} // namespace rt::nvn
