// The call tap: with RT_NVN_TAP set, every NVN function the game's own SDK
// hands out is wrapped, counted per frame and sampled, and the shadows of
// the other diagnostics run after it; a writer thread replaces
// "nvn_census.tsv" and "nvn_args.tsv" every 10 seconds.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "guest_abi.h"
#include "nvn/services.h"

namespace rt {
class KThread;
}

namespace rt::nvn::tap {

// The registers of one sampled function: x0..x99 by index, the low half of
// v(r - 100) from 100, nothing for a negative index.
struct ArgSpec {
    const char* name;
    int32_t regs[4];
    const char* label;
};

// The sampled function of that exact name, or null.
const ArgSpec* FindArgSpec(const std::string& name);
// How many functions are sampled.
size_t ArgSpecCount();

using ShadowList = std::vector<Shadow>;
using Tuple = std::tuple<uint64_t, uint64_t, uint64_t, uint64_t>;

inline constexpr size_t kMaxTuples = 256;

// One wrapped (name, guest address) pair; lives until the process ends.
struct Fn {
    std::string name;
    uint64_t address = 0;
    uint64_t wrapper = 0;
    bool is_get_proc_address = false;
    const ArgSpec* spec = nullptr;
    std::atomic<const ShadowList*> shadows{nullptr};

    std::mutex mu; // guards the counters below
    uint64_t order = 0;
    uint64_t calls = 0;
    uint64_t frames = 0;
    uint64_t per_frame_max = 0;
    uint64_t current_frame = ~0ull;
    uint64_t current_frame_calls = 0;
    uint64_t first_frame = 0, last_frame = 0;
    double first_s = 0, last_s = 0;
    std::set<uint64_t> threads;
    std::map<Tuple, uint64_t> values;
    uint64_t other_calls = 0;
};

// The address the game is to call instead of the function at `address`
// (a host-region address comes back unchanged). Fatal when `address` is no
// lifted function start.
uint64_t Wrap(const std::string& name, uint64_t address);
// The record of a wrapped pair, or null.
Fn* FindFn(const std::string& name, uint64_t address);

// Every record, in (name, address) order.
std::vector<Fn*> AllFns();

// Counts one call made in frame `frame` at `seconds`, by the guest thread
// `thread_id` (null: a host thread), with the registers on entry.
void CountCall(Fn& fn, uint64_t frame, double seconds, const uint64_t* thread_id, const GuestContext& entry);

// The two files' texts as the writer makes them now.
struct Texts {
    std::string census;
    std::string args;
};
Texts MakeTexts();
// The thread list of a census row: names of live threads, "thread <id>"
// for ended ones, joined with ",".
std::string ThreadNames(const std::set<uint64_t>& ids);
// Replaces the file through "<path>.tmp" and a rename.
void WriteFile(const std::string& path, const std::string& text);
// Writes both files into the working folder.
void WriteOutput();

} // namespace rt::nvn::tap
