// The log service's packet reader over arbitrary bytes: every chunk key and
// LEB128 length is the input's to choose. The line it makes must stay one
// line of printable text, whatever the guest sent.
#include <cstddef>
#include <cstdint>
#include <string>

#include "services/lm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line = rt::LogPacketLine(std::span(data, size));
    if (!line.empty() && line.rfind("lm   ", 0) != 0) __builtin_trap();
    for (const char c : line) {
        if (c < 0x20 || c > 0x7e) __builtin_trap(); // guest bytes reach the log escaped
    }
    return 0;
}
