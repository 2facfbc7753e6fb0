// The host-function registry and the bridge's start-up. The table is made
// once and never moves, so the jump hook reads entries without a lock: an
// entry is complete before its address is handed out.
#include "hle/hle.h"

#include <chrono>
#include <memory>
#include <mutex>

#include "env.h"
#include "hle/hle_internal.h"
#include "hle/load.h"
#include "memory/memory.h"
#include "rt.h"

namespace rt::hle {
namespace {

constexpr uint64_t kEntrySize = 16;

struct Entry {
    std::atomic<HostFunction> function{nullptr};
    void* user = nullptr;
    std::string name;
};

struct Registry {
    std::mutex mutex;
    size_t next = 1; // index 0 is the return-to-host marker
    std::unique_ptr<Entry[]> entries = std::make_unique<Entry[]>(kMaxHostFunctions + 1);
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// The entry a host-region address names, or null.
const Entry* EntryAt(uint64_t address) {
    if (address <= kReturnToHost || address >= kHostFunctionEnd || (address - kReturnToHost) % kEntrySize != 0) {
        return nullptr;
    }
    const Entry& entry = TheRegistry().entries[(address - kReturnToHost) / kEntrySize];
    return entry.function.load(std::memory_order_acquire) != nullptr ? &entry : nullptr;
}

const std::chrono::steady_clock::time_point& TraceStart() {
    static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    return start;
}

} // namespace

uint64_t RegisterHostFunction(const std::string& name, HostFunction function, void* user) {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.mutex);
    if (registry.next > kMaxHostFunctions) Fatal("hle: more than %zu host functions", kMaxHostFunctions);
    const size_t index = registry.next++;
    Entry& entry = registry.entries[index];
    entry.user = user;
    entry.name = name;
    entry.function.store(function, std::memory_order_release);
    return kReturnToHost + kEntrySize * index;
}

std::string HostFunctionName(uint64_t address) {
    if (address == kReturnToHost) return "return to host";
    const Entry* entry = EntryAt(address);
    return entry != nullptr ? entry->name : std::string();
}

void CallHost(GuestContext* context, uint64_t address) {
    if (address == kReturnToHost) {
        context->pc = kReturnToHost;
        return;
    }
    const Entry* entry = EntryAt(address);
    if (entry == nullptr) Fatal("branch to %s, which is no host function", Describe(address).c_str());
    const uint64_t return_address = context->x[30];
    entry->function.load(std::memory_order_relaxed)(context, entry->user);
    context->pc = return_address;
}

uint64_t StackArg(const GuestContext* context, int n) {
    uint64_t value = 0;
    g_mem.Read(context->x[31] + 8 * static_cast<uint64_t>(n), &value, sizeof value);
    return value;
}

double TraceSeconds() {
    // The start first: on the first call it is set here, and must not be
    // later than the time it is subtracted from.
    const auto start = TraceStart();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Init(const std::string& slots_path) {
    TraceStart();
    g_mem.Map(kReturnToHost, kHostFunctionEnd - kReturnToHost, 0, kind::kInaccessible, "host functions");
    g_mem.Map(kHostScratchBase, kHostScratchSize, kRead | kWrite, kind::kNormal, "host scratch");
    ReadSlots(slots_path);
    InstallTracingFromEnvironment();
    if (env::Get("RT_HLE_SELFTEST").has_value()) SelfTest();
}

namespace detail {

uint64_t IntegerArgument(const GuestContext* context, int index) {
    return index < static_cast<int>(kMaxCallArguments) ? context->x[index]
                                                       : StackArg(context, index - static_cast<int>(kMaxCallArguments));
}

} // namespace detail

} // namespace rt::hle
