// No guest threads exist yet: every thread is a host thread without a
// guest context. Once a game module is loaded, pc comes from its trace slot.
// Replaced when guest threads land.
#include "guest_state.h"

#include "load.h"

namespace rt {

GuestStateText DescribeGuestState() {
    GuestStateText state{"(not a guest thread)", "?", "?", 0};
    if (GameLoaded() && Game()->trace_pc_slot != nullptr) {
        state.pc = Describe(kImageBase + *Game()->trace_pc_slot());
    }
    return state;
}

} // namespace rt
