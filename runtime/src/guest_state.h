// What the fatal stop and the crash report say about where the calling
// thread's guest was.
#pragma once

#include <cstdint>
#include <string>

namespace rt {

struct GuestStateText {
    std::string thread; // the guest thread's name, or "(not a guest thread)"
    std::string pc;     // the last guest function this thread entered, or "?"
    std::string lr;     // x30 described, or "?"
    uint64_t sp = 0;    // x31, 0 without a guest context
};

// The calling thread's guest state: the thread's name and register record
// come from the guest-thread module, pc from the game module's trace slot
// (only once a game is loaded), lr and pc described with symbols.
GuestStateText DescribeGuestState();

// The fatal stop's log sits beneath the guest threads and the game module,
// so it reaches DescribeGuestState through this pointer, which the guest
// threads' module sets at static initialisation. Unset (a program without
// guest threads, where no thread is a guest thread and no game is loaded)
// the state is the one DescribeGuestState gives there: "(not a guest
// thread)", "?", "?", 0.
using GuestStateSource = GuestStateText (*)();
void SetGuestStateSource(GuestStateSource source);

} // namespace rt
