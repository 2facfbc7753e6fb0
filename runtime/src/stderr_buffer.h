// Standard error fully buffered, written out by a flusher thread.
#pragma once

namespace rt {

// Gives standard error a 1 MiB full buffer and starts the detached flusher
// that writes it out every 100 ms, so a log line costs no system call.
// Call once, on the main thread.
void BufferStderr();

} // namespace rt
