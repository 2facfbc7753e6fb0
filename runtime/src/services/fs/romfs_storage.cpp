// The storage session over the RomFS image: reads go from the host files
// straight into the guest's buffer, without the kernel lock by default.
#include <chrono>

#include "services/fs/romfs.h"
#include "services/fs/services.h"
#include "services/fs/switches.h"
#include "frontend/input_events.h"
#include "memory/memory.h"
#include "rt.h"
#include "kernel/threads.h"

namespace rt::fs {
namespace {

// Touched only with the kernel lock held.
IoStats g_io_stats;

} // namespace

RomFsStorage::RomFsStorage() : Service("fsp:IStorage(romfs)") {
    Register(0, "Read", [this](IpcContext& c) { Read(c); });
    Register(4, "GetSize", [](IpcContext& c) { c.Push<uint64_t>(TheRomFs().ImageSize()); });
}

void RomFsStorage::Read(IpcContext& c) {
    const auto offset = c.Pop<uint64_t>();
    const auto size = c.Pop<uint64_t>();
    const IpcBuffer out = c.Out(0);
    if (size > out.size) {
        Fatal("IStorage::Read of 0x%llx bytes into a 0x%llx-byte buffer", static_cast<unsigned long long>(size),
              static_cast<unsigned long long>(out.size));
    }
    const auto start = std::chrono::steady_clock::now();
    uint8_t* destination = size != 0 ? g_mem.Access(out.address, size, kWrite) : nullptr;
    RomFs& image = TheRomFs();
    std::vector<std::string> events;
    const auto read = [&] { image.Read(offset, destination, size, events); };
    if (TheSwitches().locked) {
        read();
    } else {
        RunWithoutGil(read);
    }
    for (const std::string& event : events) {
        InputEvent(event);
    }
    if (TheSwitches().io_stats) {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        g_io_stats.Add(size, static_cast<double>(std::chrono::nanoseconds(elapsed).count()) / 1e6);
    }
}

} // namespace rt::fs
