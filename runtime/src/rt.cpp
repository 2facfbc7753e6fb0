// The runtime's process-wide state made at static initialisation, in this
// order: the trace switches (with their notice, written before the first
// runtime line), then the start time.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rt.h"

namespace rt {
namespace {

// Constant-initialised: a line logged during static initialisation, before
// the switches are read, finds no notice pending.
std::atomic<bool> g_notice_pending{false};

bool ReadTraceSvc() {
    const char* value = std::getenv("RT_TRACE_SVC");
    return value == nullptr || value[0] != '0';
}

bool ReadTraceAll() {
    const char* value = std::getenv("RT_TRACE_SVC");
    if (value == nullptr || value[0] == '\0' || std::strcmp(value, "first") == 0) {
        g_notice_pending.store(true, std::memory_order_relaxed);
        return false;
    }
    return true;
}

} // namespace

void WriteTraceNotice() {
    if (!g_notice_pending.exchange(false, std::memory_order_relaxed)) return;
    std::fputs("[rt] SVC and IPC trace: the first 100 lines of each kind, then failing IPC calls "
               "(RT_TRACE_SVC=1: all)\n",
               stderr);
}

bool g_trace_svc = ReadTraceSvc();
bool g_trace_all = ReadTraceAll();
const std::chrono::steady_clock::time_point g_uptime_start = std::chrono::steady_clock::now();

} // namespace rt
