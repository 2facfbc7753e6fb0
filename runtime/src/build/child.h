// The build's child processes. Unlike the platform layer's children, each
// tool runs in a process group of its own, so that ending a tool ends
// everything it started (the linker that the compiler driver runs, for one);
// an interrupt typed at the terminal reaches the build alone, which passes it
// on and ends its tools itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rt::build {

struct Child {
    int pid = 0; // also the id of the child's process group
};

// Starts arguments[0] (no search of PATH) in a new process group, standard
// input /dev/null, standard output and error on the log file (emptied, 0644).
// The environment is this one's without the names extra sets, then extra.
// Null with *error set to the system's text when it cannot start.
Child* StartChild(const std::vector<std::string>& arguments, const std::string& log_path, std::string* error,
                  const std::vector<std::string>& extra_environment);
// Non-blocking: true once the child ended, with its exit status in *code or
// minus the signal that ended it; the child is reaped.
bool ChildDone(Child* child, int* code);
// SIGKILL to the child's whole process group, then waits for the child.
void KillChild(Child* child);
void FreeChild(Child* child);

// Async-signal-safe: sends the signal to the process group of every child
// that has not been reaped yet.
void SignalChildren(int signal_number);

} // namespace rt::build
