// The file-system service's switches, read from the environment once and
// fixed for the run.
#pragma once

namespace rt::fs {

struct Switches {
    bool locked = false;      // RT_ROMFS_LOCKED: host file work keeps the kernel lock
    bool io_stats = false;    // RT_IO_STATS: a statistics line every 100 RomFS reads
    bool trace_romfs = false; // RT_TRACE_ROMFS: the first 100 file-data reads
};

const Switches& TheSwitches();

} // namespace rt::fs
