// Guest call tracing: RT_HLE_PASSTHROUGH and RT_HLE_TRACE put tracing host
// functions in the place of chosen guest functions (they log and then run
// the lifted function) and watch the targets of chosen indirect call sites.
#include <algorithm>
#include <bit>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "env.h"
#include "hle/hle.h"
#include "hle/hle_internal.h"
#include "hle/load.h"
#include "memory/memory.h"
#include "rt.h"

namespace rt::hle {

// Raised by InstallTrace once at least one site is registered; it stays false when no trace is
// asked for.
std::atomic<bool> g_trace_sites{false};

namespace {

constexpr uint64_t kPassthroughLines = 20;
constexpr uint64_t kDefaultLineLimit = 100000;
constexpr size_t kMaxChainReturns = 40;

// One passed-through function. Its address is handed to the override as the user pointer, so a
// record must never move or be destroyed while guest code can run.
struct PassthroughRecord {
    std::string name;
    uint64_t address = 0;
    std::atomic<uint64_t> calls{0};
};

// Only kEveryCall writes a line per call. The other two modes just count, and their numbers are
// appended to the next line that a kEveryCall function logs.
enum class TraceMode { kEveryCall, kCounted, kChains };

struct TracedRecord {
    std::string name;
    uint64_t address = 0;
    uint64_t limit = kDefaultLineLimit;
    bool x2 = false;
    bool counted = false;
    bool chains = false;
    std::atomic<uint64_t> calls{0};
    std::atomic<uint64_t> counted_calls{0};

    // Chains win when an item carries both "!bt" and "!count".
    TraceMode Mode() const { return chains ? TraceMode::kChains : counted ? TraceMode::kCounted : TraceMode::kEveryCall; }
};

// One watched indirect call, recognised by the address it returns to. The mutex guards targets,
// which counts the calls per target, and lines, the number of lines logged so far.
struct SiteRecord {
    uint64_t return_address = 0;
    uint64_t limit = kDefaultLineLimit;
    std::mutex mutex;
    std::unordered_map<uint64_t, uint64_t> targets;
    uint64_t lines = 0;
};

// Made during start-up, before guest threads run; read without locks after.
struct TraceState {
    // Deques, because emplace_back leaves the existing elements where they are: pointers to these
    // records are held by the overrides and by the counted list. A vector would move them as it
    // grows.
    std::deque<PassthroughRecord> passthrough;
    std::deque<TracedRecord> traced;
    std::vector<TracedRecord*> counted;
    std::deque<SiteRecord> sites;
    std::mutex chain_mutex;
    // Maps a chain to its number, which is also its index in since. Both are guarded by
    // chain_mutex and must grow together.
    std::map<std::vector<uint64_t>, uint32_t> chains;
    std::vector<uint64_t> since; // calls per chain number since its last report
};

TraceState& State() {
    static TraceState state;
    return state;
}

// The non-empty items of a comma-separated list, untrimmed.
std::vector<std::string> Items(const std::string& list) {
    std::vector<std::string> items;
    size_t start = 0;
    // "<=" lets the last item be handled, after which start is size + 1 and the loop ends. "a,,b"
    // gives "a" and "b": the second comma is found at start itself, so nothing is added there.
    while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        if (comma > start) items.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

// Removes the marker where it is first found; true when it was there.
bool TakeMarker(std::string& item, const char* marker) {
    const size_t at = item.find(marker);
    if (at == std::string::npos) return false;
    item.erase(at, std::char_traits<char>::length(marker));
    return true;
}

// "@" and the decimal digits after it set the limit (no digits: 0); the item
// ends at the "@".
std::optional<uint64_t> TakeLimit(std::string& item) {
    const size_t at = item.find('@');
    if (at == std::string::npos) return std::nullopt;
    uint64_t limit = 0;
    for (size_t i = at + 1; i < item.size() && item[i] >= '0' && item[i] <= '9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(item[i] - '0');
        // Sticks at the largest value instead of wrapping, so an overlong number means practically
        // no limit and not some small one.
        limit = limit > (UINT64_MAX - digit) / 10 ? UINT64_MAX : limit * 10 + digit;
    }
    item.erase(at);
    return limit;
}

// The low 32 bits of a vector register are its single-precision view, so this reads s0 from the
// lanes of v0.
float LowFloat(const uint64_t lanes[2]) {
    return std::bit_cast<float>(static_cast<uint32_t>(lanes[0]));
}

// The lifted function itself, with the caller's return address kept.
void RunLifted(GuestContext* context, uint64_t address) {
    CallOriginal(context, address);
}

void PassthroughFn(GuestContext* context, void* user) {
    auto* record = static_cast<PassthroughRecord*>(user);
    // Calls are numbered on entry but logged on return. If a function calls itself, the inner call
    // has the higher number and is logged first.
    const uint64_t n = record->calls.fetch_add(1) + 1;
    const uint64_t link = context->x[30];
    // Arguments and link are copied beforehand because the lifted function may overwrite these
    // registers; x0 holds the result afterwards.
    const uint64_t a0 = context->x[0], a1 = context->x[1], a2 = context->x[2], a3 = context->x[3];
    RunLifted(context, record->address);
    // The function has already run here: past the limit only the logging stops.
    if (n > kPassthroughLines) return;
    Log("hle: %s #%llu (0x%llx, 0x%llx, 0x%llx, 0x%llx) -> 0x%llx, called from %s%s", record->name.c_str(),
        static_cast<unsigned long long>(n), static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1),
        static_cast<unsigned long long>(a2), static_cast<unsigned long long>(a3),
        static_cast<unsigned long long>(context->x[0]), Describe(link).c_str(),
        n == kPassthroughLines ? " (no more logged)" : "");
}

// x30, then the return addresses of the guest frame records from x29 while
// they are aligned, readable and grow upwards; at most 41 addresses.
std::vector<uint64_t> CollectChain(const GuestContext* context) {
    // x30 comes first because on entry the function has not yet saved a frame record of its own;
    // the records from x29 on belong to its callers.
    std::vector<uint64_t> chain{context->x[30]};
    uint64_t frame = context->x[29];
    while (frame != 0 && frame % 16 == 0) {
        const std::optional<Region> region = g_mem.Find(frame);
        // The whole 16-byte record must lie inside one readable region, so a frame in the last 15
        // bytes of a region ends the walk.
        if (!region || (region->permissions & kRead) == 0 || region->end() - frame < 16) break;
        uint64_t record[2] = {0, 0};
        g_mem.Read(frame, record, sizeof record);
        if (record[1] == 0) break;
        chain.push_back(record[1]);
        // The size includes x30, hence 1 + 40 addresses at most. A link that does not rise ends
        // the walk, which also prevents a loop in damaged records.
        if (record[0] <= frame || chain.size() > kMaxChainReturns) break;
        frame = record[0];
    }
    return chain;
}

std::string DescribeChain(const std::vector<uint64_t>& chain) {
    std::string text;
    for (const uint64_t address : chain) {
        if (!text.empty()) text += " <- ";
        text += Describe(address);
    }
    return text;
}

// Has to run before the lifted function, while x29 and x30 still describe the caller. The key is
// the address list alone, so all functions traced by chain share one numbering.
void NoteChain(const TracedRecord& record, const GuestContext* context) {
    const std::vector<uint64_t> chain = CollectChain(context);
    TraceState& state = State();
    std::lock_guard lock(state.chain_mutex);
    // The proposed number is the map's size before insertion: the first chain gets 0, the next new
    // one 1. For a known chain it is ignored and the stored number is used.
    auto [it, added] = state.chains.try_emplace(chain, static_cast<uint32_t>(state.chains.size()));
    if (added) {
        // Adds the slot that the new number indexes; without it the increment below would reach
        // past the end of the vector.
        state.since.push_back(0);
        Log("hle trace: t=%.4f %s chain #%u: %s", TraceSeconds(), record.name.c_str(), it->second,
            DescribeChain(chain).c_str());
    }
    ++state.since[it->second];
}

// "; counts A=1 B=0" for the counted functions and " chain#0=2" for the
// chains called since the last report; reading resets them.
std::string CountsText() {
    TraceState& state = State();
    std::string text;
    for (TracedRecord* record : state.counted) {
        text += text.empty() ? "; counts " : " ";
        // Reading and resetting in one atomic step means a call counted by another thread at that
        // moment falls into this report or the next and is not lost. Functions with a count of 0
        // are still listed.
        text += record->name + "=" + std::to_string(record->counted_calls.exchange(0));
    }
    std::lock_guard lock(state.chain_mutex);
    for (size_t number = 0; number < state.since.size(); ++number) {
        // Unlike counted functions, chains that were not called since the last report are left
        // out, which keeps the line short when many chains are known.
        if (state.since[number] == 0) continue;
        text += text.empty() ? "; " : " ";
        text += "chain#" + std::to_string(number) + "=" + std::to_string(state.since[number]);
        state.since[number] = 0;
    }
    return text;
}

void TraceEveryCall(TracedRecord& record, GuestContext* context) {
    const uint64_t n = record.calls.fetch_add(1) + 1;
    const uint64_t a0 = context->x[0], a1 = context->x[1], a2 = context->x[2], a3 = context->x[3];
    const uint64_t link = context->x[30];
    const float s0 = LowFloat(context->vreg[0]);
    const float s1 = LowFloat(context->vreg[1]);
    const double t = TraceSeconds();
    RunLifted(context, record.address);
    // Numbers start at 1, so a limit of 0, as from "@0", runs the function without ever logging
    // it.
    if (n > record.limit) return;
    std::string x2_text;
    if (record.x2) {
        uint64_t pointed = 0;
        // Uses the pointer passed on entry but reads after the call, so it shows what the function
        // left there.
        g_mem.Read(a2, &pointed, sizeof pointed);
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, ", *x2 0x%llx", static_cast<unsigned long long>(pointed));
        x2_text = buffer;
    }
    // Taken only for a line that is really logged. Fetching the counts resets them, so doing it
    // before the limit test would throw them away.
    const std::string counts = CountsText();
    Log("hle trace: t=%.4f %s #%llu thread %04llx (0x%llx, 0x%llx, 0x%llx, 0x%llx; %g, %g) -> 0x%llx, %g%s, from "
        "%s%s%s",
        t, record.name.c_str(), static_cast<unsigned long long>(n),
        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(context) & 0xffff),
        static_cast<unsigned long long>(a0), static_cast<unsigned long long>(a1), static_cast<unsigned long long>(a2),
        static_cast<unsigned long long>(a3), static_cast<double>(s0), static_cast<double>(s1),
        static_cast<unsigned long long>(context->x[0]), static_cast<double>(LowFloat(context->vreg[0])),
        x2_text.c_str(), Describe(link).c_str(), n == record.limit ? " (no more logged)" : "", counts.c_str());
}

// The host function behind every traced function. Each branch runs the lifted function exactly
// once, so the guest gets its normal result in any mode.
void TracedFn(GuestContext* context, void* user) {
    auto* record = static_cast<TracedRecord*>(user);
    switch (record->Mode()) {
    case TraceMode::kChains:
        NoteChain(*record, context);
        RunLifted(context, record->address);
        return;
    case TraceMode::kCounted:
        record->counted_calls.fetch_add(1);
        RunLifted(context, record->address);
        return;
    case TraceMode::kEveryCall:
        TraceEveryCall(*record, context);
        return;
    }
}

const char* ModeText(TraceMode mode) {
    switch (mode) {
    case TraceMode::kChains:
        return "call chains counted";
    case TraceMode::kCounted:
        return "calls counted";
    default:
        return "every call";
    }
}

void InstallPassthrough(const std::string& list) {
    for (const std::string& item : Items(list)) {
        PassthroughRecord& record = State().passthrough.emplace_back();
        record.name = item;
        // The override gets the record's pointer here, while the address that PassthroughFn needs
        // is filled in from the return value. This relies on no guest thread running yet.
        record.address = OverrideGuestFunction(item, PassthroughFn, &record);
        Log("hle: %s at %s passes through (RT_HLE_PASSTHROUGH)", item.c_str(), Describe(record.address).c_str());
    }
}

void InstallSite(const std::string& item, const std::string& hex, uint64_t limit) {
    uint64_t address = 0;
    if (!ParseHex(hex, &address)) {
        Fatal("hle trace: %s: \"site:\" must be followed by a hexadecimal guest address", item.c_str());
    }
    SiteRecord& site = State().sites.emplace_back();
    // The address is that of the instruction after the indirect call, the value x30 holds when the
    // target is entered.
    site.return_address = address;
    site.limit = limit;
    Log("hle trace: the indirect call returning to %s: its targets (RT_HLE_TRACE)", Describe(address).c_str());
}

void InstallTrace(const std::string& list) {
    TraceState& state = State();
    for (const std::string& item : Items(list)) {
        std::string name = item;
        // Markers are removed before the limit is read, because TakeLimit cuts off everything from
        // the "@". "foo@50!x2" first becomes "foo@50" with x2 set, then "foo" with a limit of 50.
        const bool x2 = TakeMarker(name, "!x2");
        const bool counted = TakeMarker(name, "!count");
        const bool chains = TakeMarker(name, "!bt");
        const uint64_t limit = TakeLimit(name).value_or(kDefaultLineLimit);
        // For a site only the limit matters; markers are stripped but have no effect.
        if (name.compare(0, 5, "site:") == 0) {
            InstallSite(item, name.substr(5), limit);
            continue;
        }
        TracedRecord& record = state.traced.emplace_back();
        record.name = name;
        record.limit = limit;
        record.x2 = x2;
        record.counted = counted;
        record.chains = chains;
        record.address = OverrideGuestFunction(name, TracedFn, &record);
        if (counted) state.counted.push_back(&record);
        Log("hle trace: %s at %s: %s (RT_HLE_TRACE)", name.c_str(), Describe(record.address).c_str(),
            ModeText(record.Mode()));
    }
    // Stored after all sites are in place. With release order, a thread that sees true through an
    // acquire load also sees the finished records.
    g_trace_sites.store(!state.sites.empty(), std::memory_order_release);
    // A site trace sees every jump: no slot may skip the jump hook.
    if (!state.sites.empty()) DropJumpSlots();
}

} // namespace

void InstallTracing(const std::optional<std::string>& passthrough, const std::optional<std::string>& trace) {
    if (passthrough) InstallPassthrough(*passthrough);
    if (trace) InstallTrace(*trace);
}

void InstallTracingFromEnvironment() {
    InstallTracing(env::Get("RT_HLE_PASSTHROUGH"), env::Get("RT_HLE_TRACE"));
}

// Walks the sites without a lock, as the list is fixed after start-up, and locks only the one that
// matches. There is no early exit, so an address listed twice is noted for both entries.
void NoteSite(GuestContext* context, uint64_t target) {
    for (SiteRecord& site : State().sites) {
        if (site.return_address != context->x[30]) continue;
        std::lock_guard lock(site.mutex);
        // Counted before the limit is tested, so targets stays complete when logging has stopped.
        // "(new)" marks the first call to a target.
        const bool first = site.targets[target]++ == 0;
        if (site.lines >= site.limit) continue;
        ++site.lines;
        Log("hle trace: t=%.4f site %s -> %s%s (0x%llx, 0x%llx, 0x%llx; %g)", TraceSeconds(),
            Describe(site.return_address).c_str(), Describe(target).c_str(), first ? " (new)" : "",
            static_cast<unsigned long long>(context->x[0]), static_cast<unsigned long long>(context->x[1]),
            static_cast<unsigned long long>(context->x[2]), static_cast<double>(LowFloat(context->vreg[0])));
    }
}

} // namespace rt::hle
