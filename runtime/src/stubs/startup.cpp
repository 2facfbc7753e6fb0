// Stand-ins for the modules named in startup.h. They do what start-up can
// rely on without the module (nothing, or the module's own answer where it
// is trivial) and stop fatally where a game would have to run.
#include "stubs/startup.h"

namespace rt {

void FinishCaptures() {}

} // namespace rt

namespace rt::diag {
void Start() {}
} // namespace rt::diag

namespace rt::perf {
// No frame is presented yet.
Second LastSecond() { return {}; }
uint64_t Frames() { return 0; }
} // namespace rt::perf
