// The folder dialog of the settings page's Browse buttons: the desktop's
// "zenity --file-selection --directory", started without a shell on a
// thread of its own; the picked folder waits here for its row.
#include <cerrno>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "ui/screen.h"

extern char** environ;

namespace rt::ui {

namespace {

std::mutex g_picked_mu;
std::string g_picked_option; // guarded by g_picked_mu
std::string g_picked_folder; // guarded by g_picked_mu
std::string g_option;        // the option whose Browse was pressed last (main thread)

// Runs the dialog; the files picked (one), an empty list when cancelled,
// nothing when the dialog could not run or failed.
std::optional<std::vector<std::string>> RunDialog(const std::string& start) {
    int out[2];
    if (pipe(out) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::vector<std::string> args = {"zenity", "--file-selection", "--directory"};
    if (!start.empty()) {
        args.push_back("--filename=" + (start.back() == '/' ? start : start + "/"));
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    if (spawned != 0) {
        return std::nullopt;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status)) {
        return std::nullopt;
    }
    if (WEXITSTATUS(status) == 1) {
        return std::vector<std::string>{}; // cancelled
    }
    if (WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty()) {
        return std::vector<std::string>{};
    }
    return std::vector<std::string>{text};
}

} // namespace

void OnFolderPicked(const std::string* option, const std::vector<std::string>* files) {
    if (!files || files->empty()) {
        return;
    }
    std::lock_guard lock(g_picked_mu);
    g_picked_option = *option;
    g_picked_folder = files->front();
}

void BrowseFolder(const std::string& option, const std::string& start) {
    g_option = option;
    // The thread keeps its own copy of the name: a second Browse may change
    // g_option while the first dialog is still open.
    std::thread([start, name = g_option] {
        const auto files = RunDialog(start);
        OnFolderPicked(&name, files ? &*files : nullptr);
    }).detach();
}

bool TakePickedFolder(const std::string& option, std::string* folder) {
    std::lock_guard lock(g_picked_mu);
    if (g_picked_option != option) {
        return false;
    }
    *folder = g_picked_folder;
    g_picked_option.clear();
    return true;
}

} // namespace rt::ui
