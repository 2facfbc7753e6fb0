// The part of the platform layer that the log needs, until the whole layer
// lands in posix.cpp (then this file goes).
#include "posix.h"

#include <cstdio>

namespace rt::platform {

void LockStderr() { flockfile(stderr); }
void UnlockStderr() { funlockfile(stderr); }
void NoteOwnExit() {}

} // namespace rt::platform
