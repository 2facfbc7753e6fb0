// The display's vertical-sync event: made on first use, signalled at once
// and then every 16,667,000 ns by one host thread that sleeps to absolute
// deadlines, so late wake-ups never shift the later ones.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "kernel/kernel.h"

namespace rt::vi {

inline constexpr std::chrono::nanoseconds kVsyncPeriod{16'667'000};

// The event (named "vsync"); the first call starts the thread.
std::shared_ptr<KEvent> VsyncEvent();

// Signals so far, not counting the one at creation.
uint64_t VsyncSignals();

// The steady-clock time the thread's schedule counts from.
std::chrono::steady_clock::time_point VsyncOrigin();

} // namespace rt::vi
