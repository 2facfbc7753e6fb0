/*
 * Starts, polls and kills the build's tools, and keeps their process group ids in a fixed table of
 * atomics. StartChild enters a group, ChildDone or KillChild clears it once the child is reaped,
 * and FreeChild then releases the object. SignalChildren reads the same table without a lock, so
 * an interrupt handler can call it at any moment.
 */
#include "build/child.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix.h"

namespace rt::build {
namespace {

// The process groups of the children not reaped yet, for SignalChildren,
// which runs in a signal handler and so reads only lock-free atomics.
constexpr int kGroupSlots = 256;
std::atomic<int> g_groups[kGroupSlots];

void RememberGroup(int pid) {
    for (std::atomic<int>& slot : g_groups) {
        // Set again for each slot, because a failed exchange overwrites it with the value found
        // there.
        int expected = 0;
        if (slot.compare_exchange_strong(expected, pid)) {
            return;
        }
    }
}

void ForgetGroup(int pid) {
    for (std::atomic<int>& slot : g_groups) {
        int expected = pid;
        if (slot.compare_exchange_strong(expected, 0)) {
            return;
        }
    }
}

} // namespace

Child* StartChild(const std::vector<std::string>& arguments, const std::string& log_path, std::string* error,
                  const std::vector<std::string>& extra_environment) {
    const int pid = platform::SpawnLogged(arguments, log_path, error, extra_environment, true);
    if (pid <= 0) {
        return nullptr;
    }
    RememberGroup(pid);
    return new Child{pid};
}

bool ChildDone(Child* child, int* code) {
    int status = 0;
    if (waitpid(child->pid, &status, WNOHANG) != child->pid) {
        return false;
    }
    ForgetGroup(child->pid);
    *code = platform::ExitCode(status);
    return true;
}

void KillChild(Child* child) {
    // The negative id addresses the whole group, so processes the tool started end with it.
    kill(-child->pid, SIGKILL);
    int status = 0;
    while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
    ForgetGroup(child->pid);
}

void FreeChild(Child* child) { delete child; }

void SignalChildren(int signal_number) {
    for (std::atomic<int>& slot : g_groups) {
        const int group = slot.load();
        if (group > 0) {
            kill(-group, signal_number);
        }
    }
}

} // namespace rt::build
