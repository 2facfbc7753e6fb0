// No guest threads and no game module exist yet: every thread is a host
// thread without guest state. Replaced when guest threads land.
#include "guest_state.h"

namespace rt {

GuestStateText DescribeGuestState() { return {"(not a guest thread)", "?", "?", 0}; }

} // namespace rt
