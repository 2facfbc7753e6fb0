#include "build/child.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "env.h"

namespace rt::build {
namespace {

// The process groups of the children not reaped yet, for SignalChildren,
// which runs in a signal handler and so reads only lock-free atomics.
constexpr int kGroupSlots = 256;
std::atomic<int> g_groups[kGroupSlots];

void RememberGroup(int pid) {
    for (std::atomic<int>& slot : g_groups) {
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

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> result;
    for (const std::string& entry : env::Snapshot()) {
        bool replaced = false;
        for (const std::string& given : extra) {
            replaced = replaced || NameOf(given) == NameOf(entry);
        }
        if (!replaced) {
            result.push_back(entry);
        }
    }
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

std::vector<char*> PointerList(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

Child* StartChild(const std::vector<std::string>& arguments, const std::string& log_path, std::string* error,
                  const std::vector<std::string>& extra_environment) {
    if (arguments.empty()) {
        *error = std::strerror(EINVAL);
        return nullptr;
    }
    std::vector<std::string> environment = ChildEnvironment(extra_environment);
    std::vector<std::string> argument_texts = arguments;
    std::vector<char*> argv = PointerList(argument_texts);
    std::vector<char*> envp = PointerList(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int result = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        *error = std::strerror(result);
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
    *code = WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
    return true;
}

void KillChild(Child* child) {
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

int LogicalCores() {
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return cores > 0 ? static_cast<int>(cores) : 1;
}

} // namespace rt::build
