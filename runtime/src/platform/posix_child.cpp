// Child processes of the platform layer (the build's lifter, compiler and
// linker).
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "env.h"
#include "platform/posix.h"

namespace rt::platform {
namespace {

// NAME of "NAME=value", or the whole entry when it has no "=".
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// This process's environment without the names extra sets, then extra.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
    // Names are compared whole, so an extra "PATH=/b" drops an inherited "PATH=/a" but leaves
    // "PATHS=/c" alone.
    std::vector<std::string> names;
    for (const std::string& entry : extra) {
        names.push_back(NameOf(entry));
    }
    std::vector<std::string> result;
    for (const std::string& entry : env::Snapshot()) {
        bool replaced = false;
        for (const std::string& name : names) {
            replaced = replaced || NameOf(entry) == name;
        }
        if (!replaced) {
            result.push_back(entry);
        }
    }
    // Extra entries are appended as given; a name repeated within them is not merged.
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

// Pointers into the strings, null-terminated, as exec wants them.
std::vector<char*> PointerList(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        // The pointers lead into the caller's strings, so that vector must stay alive and
        // unchanged for as long as the list is used.
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

int SpawnLogged(const std::vector<std::string>& arguments, const std::string& log_path, std::string* error,
                const std::vector<std::string>& extra_environment, bool own_group) {
    // Checked first because argv[0] is used below as the program's path.
    if (arguments.empty()) {
        *error = std::strerror(EINVAL);
        return 0;
    }
    std::vector<std::string> environment = ChildEnvironment(extra_environment);
    // A copy, since the spawn interface wants mutable char pointers and the arguments are const.
    std::vector<std::string> argument_texts = arguments;
    std::vector<char*> argv = PointerList(argument_texts);
    std::vector<char*> envp = PointerList(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard error duplicates the already opened log descriptor. Both share one file offset, so
    // their output follows on instead of overwriting each other, and this action must come after
    // the one opening the log.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (own_group) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group whose id is the child's own pid, so a signal to the group also
        // reaches processes the child starts in it.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so the text below is made from the result and
    // not from errno.
    const int result = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        *error = std::strerror(result);
        return 0;
    }
    return pid;
}

Child* StartChild(const std::vector<std::string>& arguments, const std::string& log_path, std::string* error,
                  const std::vector<std::string>& extra_environment) {
    const int pid = SpawnLogged(arguments, log_path, error, extra_environment, false);
    // The caller owns the record and releases it with FreeChild, which neither ends nor reaps the
    // process.
    return pid > 0 ? new Child{pid} : nullptr;
}

int ExitCode(int wait_status) {
    // An exit with status 3 gives 3, and an end by SIGKILL gives -9, so the sign tells the two
    // apart.
    return WIFSIGNALED(wait_status) ? -WTERMSIG(wait_status) : WEXITSTATUS(wait_status);
}

bool ChildDone(Child* child, int* code) {
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child still runs. Once it gives the pid the child is
    // reaped and the system may reuse that number, so the record must not be passed to KillChild
    // afterwards.
    if (waitpid(child->pid, &status, WNOHANG) != child->pid) {
        return false;
    }
    *code = ExitCode(status);
    return true;
}

void KillChild(Child* child) {
    kill(child->pid, SIGKILL);
    int status = 0;
    // A signal arriving in this process can interrupt the wait; trying again keeps the killed
    // child from staying a zombie.
    while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void FreeChild(Child* child) { delete child; }

} // namespace rt::platform
