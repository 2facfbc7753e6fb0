// The runtime's two ways out: the guest's exit, and running this program
// again with one option.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "nvn/commands/census.h"
#include "nvn/nvn.h"
#include "platform/posix.h"
#include "rt.h"
#include "frontend/capture.h"

namespace rt {
namespace {

// Work that must not be lost when the process ends or is replaced.
void FinishWork() {
    FinishCaptures();
    nvn::SavePipelineCacheAtExit();
    nvn::WriteTargetsAtExit();
}

} // namespace

void Exit(int code) {
    FinishWork();
    std::fflush(stdout);
    Log("guest exited with code %d", code);
    std::fflush(stderr);
    platform::NoteOwnExit();
    _exit(code);
}

bool ExitInto(const char* option, std::string* error) {
    errno = 0;
    const std::string path = platform::ExecutablePath();
    int failure = errno;
    if (!path.empty()) {
        failure = access(path.c_str(), X_OK) == 0 ? 0 : errno;
    }
    if (!path.empty() && failure == 0) {
        FinishWork();
        Log("continuing as %s %s", path.c_str(), option);
        std::fflush(stdout);
        std::fflush(stderr);
        char* const arguments[] = {const_cast<char*>(path.c_str()), const_cast<char*>(option), nullptr};
        execv(path.c_str(), arguments);
        Log("could not continue as %s %s: %s", path.c_str(), option, std::strerror(errno));
        std::fflush(stderr);
        _exit(1);
    }
    *error = "cannot run " + (path.empty() ? std::string("this program") : path) + ": " +
             std::strerror(failure != 0 ? failure : ENOENT);
    return false;
}

} // namespace rt
