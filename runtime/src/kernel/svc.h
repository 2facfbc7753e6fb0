// The supervisor-call dispatcher: rt_host_svc (hooks.h) brackets each call
// with the kernel lock and performs it; results go back in x0 and on.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "guest_abi.h"

namespace rt {

// The console's kernel result codes.
namespace result {
inline constexpr uint32_t kSuccess = 0;
inline constexpr uint32_t kInvalidSize = 0xCA01;
inline constexpr uint32_t kInvalidMemory = 0xD401;
inline constexpr uint32_t kInvalidPriority = 0xE001;
inline constexpr uint32_t kInvalidHandle = 0xE401;
inline constexpr uint32_t kTimedOut = 0xEA01;
inline constexpr uint32_t kCancelled = 0xEC01;
inline constexpr uint32_t kOutOfRange = 0xEE01;
inline constexpr uint32_t kUnsupported = 0xF001;
inline constexpr uint32_t kInvalidState = 0xFA01;
} // namespace result

// One trace line kind of the supervisor calls: its own counter of the first
// 100 (TraceAllowed, threads.h; Log, rt.h).
#define SVC_TRACE(...)                                        \
    do {                                                      \
        static std::atomic<uint32_t> trace_counter{0};        \
        if (TraceAllowed(trace_counter)) Log(__VA_ARGS__);    \
    } while (false)

// The longest debug string the guest may hand over in one call.
inline constexpr uint64_t kMaxDebugString = 0x1000;

// The thread calls (create, start, exit, sleep, ...) and the waits; false
// for a number that is none of them.
bool ThreadSvc(GuestContext* context, uint32_t number);

// The memory calls (heap, permissions, aliases, query, physical memory);
// false for a number that is none of them.
bool MemorySvc(GuestContext* context, uint32_t number);

// The heap's size and the bytes MapPhysicalMemory has mapped: GetInfo's
// used memory counts them instead of their regions.
uint64_t HeapSize();
uint64_t PhysicalMapped();

// The names of the calls the statistics and the wait trace show (the
// waits, the event calls, IPC and physical memory, and the two host waits
// 126 and 127); null for every other number.
const char* SvcName(uint32_t number);

// ConnectToNamedPort: a new session on the service made for the port name
// in x1; a name without a service is a fatal stop.
void ConnectToNamedPort(GuestContext* context);

// Shared and transfer memory calls (0x13, 0x14, 0x15).
void MapSharedMemory(GuestContext* context);
void UnmapSharedMemory(GuestContext* context);
void CreateTransferMemory(GuestContext* context);

// Guest text made safe for one log line: control characters, DEL and
// bytes above 0x7e become \xNN, the backslash \\.
std::string EscapeGuestText(const std::string& text);

} // namespace rt
