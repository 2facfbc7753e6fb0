// The game image in guest memory and the guest main thread: the image
// file's bytes in mapped segments, the built-in mods, the main stack and
// TLS; then the host memory bridge, the memory mode, the module's load
// address; last the main thread's dispatch loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "guest_abi.h"

namespace rt {

inline constexpr uint64_t kMainStackBase = 0x20000000;
inline constexpr uint64_t kMainStackSize = 0x100000;

// The runtime's one host memory bridge; every guest context points at it.
extern DudoriHostMem g_host_mem;

// The page ranges (image offsets) the image's segments are mapped at, in
// order. Pages shared by neighbouring segments go to the earlier one; a
// segment wholly inside pages already mapped has none.
struct ImagePages {
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t segment = 0; // index into the game's segments
};
std::vector<ImagePages> SegmentPages(const RtSegment* segments, uint64_t count);
// Whether [offset, offset + size) lies in mapped pages (a write of 0 bytes
// does when its offset is not past them).
bool InsideImagePages(const std::vector<ImagePages>& pages, uint64_t offset, uint64_t size);

// Reads and checks the image file, maps its segments, copies the bytes,
// applies the built-in mods and maps the main stack and TLS; returns the
// enabled mods.
std::vector<std::string> InstallImage(const std::string& image_path);
// The host memory bridge, the memory mode and the module's load address.
void SetUpGuestMemory();
// Body of the guest main thread's host thread.
[[noreturn]] void RunGuestMain(uint64_t stack_base);

} // namespace rt
