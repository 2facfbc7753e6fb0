// The runtime's layer over Linux and POSIX.
#pragma once

namespace rt::platform {

// Lock and unlock the standard-error stream so one log line is written whole.
void LockStderr();
void UnlockStderr();

// Called just before the runtime ends the process itself (fatal stop, exit).
void NoteOwnExit();

} // namespace rt::platform
