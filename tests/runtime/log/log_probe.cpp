// Drives the runtime log from the command line:
//   fatal <text>      registers an exit handler, leaves text on buffered
//                     stdout and stops fatally with <text>
//   fatal-started <text>  the same once guest code has started
//   threads <n> <m>   n threads each log m numbered lines into the buffered
//                     standard error, then the process exits normally
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "rt.h"
#include "stderr_buffer.h"

namespace {

void LogLines(int thread, int lines) {
    for (int i = 0; i < lines; ++i) {
        rt::Log("probe: thread %d line %d %s", thread, i, "padding to make the line long enough to cross buffer ends");
    }
}

int Threads(int threads, int lines) {
    rt::BufferStderr();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(LogLines, t, lines);
    }
    for (auto& worker : workers) {
        worker.join();
    }
    std::fflush(stderr);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // As ovit's main does once its command line is answered.
    rt::WriteTraceNotice();
    if (argc == 3 && std::strcmp(argv[1], "fatal-started") == 0) {
        rt::NoteGuestStarted();
        rt::Fatal("probe: %s", argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "fatal") == 0) {
        std::atexit([] { std::fputs("exit handler ran\n", stderr); });
        std::printf("stdout text\n");
        rt::Fatal("probe: %s", argv[2]);
    }
    if (argc == 4 && std::strcmp(argv[1], "threads") == 0) {
        return Threads(std::atoi(argv[2]), std::atoi(argv[3]));
    }
    std::fprintf(stderr, "usage: %s fatal <text> | fatal-started <text> | threads <n> <lines>\n", argv[0]);
    return 2;
}
