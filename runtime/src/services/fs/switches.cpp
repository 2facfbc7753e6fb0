#include "services/fs/switches.h"

#include "env.h"

namespace rt::fs {

const Switches& TheSwitches() {
    static const Switches switches{env::On("RT_ROMFS_LOCKED"), env::On("RT_IO_STATS"), env::On("RT_TRACE_ROMFS")};
    return switches;
}

namespace {
// Read at program start, before any guest thread can ask.
[[maybe_unused]] const Switches& g_read_at_start = TheSwitches();
} // namespace

} // namespace rt::fs
