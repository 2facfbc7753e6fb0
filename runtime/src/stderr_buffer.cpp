#include "stderr_buffer.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <thread>

namespace rt {
namespace {

char log_buffer[1 << 20];

// Sleeps 100 ms; a signal only interrupts the sleep, which then goes on with
// the time that is left.
void SleepTenthSecond() {
    timespec left{0, 100'000'000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

[[noreturn]] void FlushForever() {
    for (;;) {
        SleepTenthSecond();
        std::fflush(stderr);
    }
}

} // namespace

void BufferStderr() {
    std::setvbuf(stderr, log_buffer, _IOFBF, sizeof(log_buffer));
    std::thread(FlushForever).detach();
}

} // namespace rt
