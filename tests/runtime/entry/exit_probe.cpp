// Drives the runtime's exits:
//   exit <code>        registers an exit handler, then rt::Exit(code)
//   exit-into <option> prints its pid, then rt::ExitInto(option); prints the
//                      error when that returns
//   unexecutable       takes the execute bits off its own file, then as
//                      exit-into "--play"
//   --play             (the run that exit-into starts) prints "playing" and
//                      waits for standard input to close
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "rt.h"
#include "platform/posix.h"

namespace {

int ExitInto(const char* option) {
    std::printf("pid %d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    std::string error;
    const bool returned = !rt::ExitInto(option, &error);
    std::printf("returned %d: %s\n", returned ? 1 : 0, error.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "exit") == 0) {
        std::atexit([] { std::fputs("exit handler ran\n", stderr); });
        std::printf("before exit\n"); // stdout is a pipe, so this waits in its buffer
        rt::Exit(std::atoi(argv[2]));
    }
    if (argc == 3 && std::strcmp(argv[1], "exit-into") == 0) {
        return ExitInto(argv[2]);
    }
    if (argc == 2 && std::strcmp(argv[1], "unexecutable") == 0) {
        chmod(rt::platform::ExecutablePath().c_str(), 0644);
        return ExitInto("--play");
    }
    if (argc == 2 && std::strcmp(argv[1], "--play") == 0) {
        std::printf("playing\n");
        std::fflush(stdout);
        while (std::fgetc(stdin) != EOF) {
        }
        return 0;
    }
    std::fprintf(stderr, "usage: %s exit <code> | exit-into <option> | unexecutable\n", argv[0]);
    return 2;
}
