// Write tracking: whether the guest may have written a range of guest memory
// since a given moment. Watching a range write-protects its pages in the
// host window; the first write to a watched page (a fault, or the runtime's
// own announced write) releases the page and stamps it with a new
// generation. Later writes run at full speed until the page is watched
// again. Pages written in every cycle become "hot" and are left unprotected
// for a while.
#pragma once

#include <cstdint>
#include <string>

namespace rt::writetrack {

// Captures the window base and installs the write-fault hook.
void Init();

// Protects the writable pages of the range.
void Watch(uint64_t address, uint64_t size);
// Whether the range may have been written since the generation.
bool ChangedSince(uint64_t address, uint64_t size, uint32_t generation);
// The current generation; taken when a copy of guest data is made.
uint32_t Now();
// Releases the watched pages of a range the runtime is about to write.
void HostWrite(uint64_t address, uint64_t size);
// Marks every page of a range whose mapping changed as changed now.
void Forget(uint64_t address, uint64_t size);
// Takes pages out of tracking (true) or admits them again (false).
void Exclude(uint64_t address, uint64_t size, bool excluded);
// One line about the page of an address, for diagnostics.
std::string Describe(uint64_t address);

// RT_WRITE_TRACK (on unless it begins with "0"), RT_WRITE_TRACK_CHECK and
// RT_WRITE_TRACK_STATS (on when set, non-empty and not beginning with "0").
bool On();
bool CheckOn();
bool StatsOn();

// The fault hook: true when the fault was a tracked write and the faulting
// instruction may run again.
bool OnWriteFault(uintptr_t host_address);

// Write faults handled since the start of the run.
uint64_t FaultsHandled();

// Runs the built-in checks against the kernel; true when all passed.
bool SelfTest();

} // namespace rt::writetrack
