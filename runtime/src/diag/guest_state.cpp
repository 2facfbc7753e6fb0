// The calling thread's guest state for the fatal stop and crash reports.
#include "guest_state.h"

#include "hle/load.h"
#include "kernel/threads.h"

namespace rt {

GuestStateText DescribeGuestState() {
    GuestStateText state{"(not a guest thread)", "?", "?", 0};
    if (GameLoaded() && Game()->trace_pc_slot != nullptr) {
        state.pc = Describe(kImageBase + *Game()->trace_pc_slot());
    }
    if (const KThread* thread = CurrentThread()) {
        state.thread = thread->name;
        state.lr = Describe(thread->context.x[30]);
        state.sp = thread->context.x[31];
    }
    return state;
}

} // namespace rt
