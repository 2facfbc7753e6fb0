/*
 * Puts the game image into guest memory, settles how lifted code reaches that memory, and starts
 * the guest's main thread. InstallImage derives the page ranges once, and mapping, copying and the
 * mods' patches all work from that one list, so they agree on which image offsets exist.
 * SetUpGuestMemory fills g_host_mem, which RunGuestMain then puts into the main thread's context
 * along with the stack and TLS addresses. The game module must be loaded before either of the
 * first two runs, as both dereference Game().
 */
#include "hle/image.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "env.h"
#include "hle/hooks.h"
#include "kernel/kernel.h"
#include "hle/load.h"
#include "memory/memory.h"
#include "nvn/nvn.h"
#include "rt.h"
#include "kernel/threads.h"
#include "ui/ui.h"

namespace rt {

DudoriHostMem g_host_mem{};

namespace {

// A lift with direct memory names the host address it expects the guest window at.
// SetUpGuestMemory compares that with this value and stops when they differ.
constexpr uint64_t kDirectWindowBase = 0x400000000000;

// In one read of the file's size: a byte-wise stream copy of a large image
// took a noticeable part of a start in the unoptimised builds.
std::vector<char> ReadImageFile(const std::string& path) {
    // Opening at the end makes tellg the file's size, so the buffer is allocated once.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return {};
    const std::streamoff size = file.tellg();
    // tellg gives -1 on failure. An empty file, a failed open and a short read all end as an empty
    // vector, which InstallImage then meets in its size check.
    if (size <= 0) return {};
    std::vector<char> bytes(static_cast<size_t>(size));
    file.seekg(0);
    if (!file.read(bytes.data(), size)) return {};
    return bytes;
}

const char* SegmentName(uint32_t permissions) {
    // Execute is tested first, so a segment both executable and writable is labelled .text, though
    // MapSegments gives it the kind kCodeData.
    if ((permissions & kExecute) != 0) return "image .text";
    return (permissions & kWrite) != 0 ? "image data" : "image rodata";
}

// Maps whole page ranges, not segment sizes, so a page shared by two segments carries the
// permissions of the earlier one.
void MapSegments(const RtGame& game, const std::vector<ImagePages>& pages) {
    for (const ImagePages& range : pages) {
        const RtSegment& segment = game.segments[range.segment];
        const uint32_t kind = (segment.perm & kWrite) != 0 ? kind::kCodeData : kind::kCode;
        g_mem.Map(kImageBase + range.start, range.end - range.start, segment.perm & 7, kind,
                  SegmentName(segment.perm));
    }
}

// The runtime's own writes into the image, read-only pages included (the
// guest's permissions do not bind them).
void CopyIntoImage(uint64_t offset, const void* bytes, uint64_t size) {
    // The copy itself checks no bounds: callers pass only offsets inside mapped pages. The size
    // test keeps a null pointer with size 0 away from memcpy, where it would be undefined.
    if (size != 0) std::memcpy(g_mem.WindowBase() + kImageBase + offset, bytes, size);
}

// Only the bytes of mapped pages are copied: bytes between segments have no
// guest memory to go to.
void CopyImageBytes(const std::vector<char>& bytes, const std::vector<ImagePages>& pages) {
    for (const ImagePages& range : pages) {
        // Range ends are rounded up to a page and may pass the end of the file. With a range
        // 0x1000 to 0x2000 and a file of 0x1234 bytes, 0x234 bytes are copied; a range that starts
        // past the file gets none.
        const uint64_t end = std::min<uint64_t>(range.end, bytes.size());
        if (range.start < end) CopyIntoImage(range.start, bytes.data() + range.start, end - range.start);
    }
}

std::string JoinOrNone(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text.empty() ? "none" : text;
}

// Matches the module's built-in mods by name against the enabled ones, patches the image for those
// that are on, and returns the enabled names. Mods go in table order, so where two patch the same
// bytes the later one stays.
std::vector<std::string> ApplyMods(const std::vector<ImagePages>& pages) {
    const ZrModTable& table = LiftMods();
    const std::vector<std::string> enabled = mods::Enabled(BuiltMods());
    std::vector<std::string> patches;
    for (unsigned long long m = 0; m < table.count; ++m) {
        const ZrMod& mod = table.mods[m];
        bool on = false;
        for (const std::string& name : enabled) on = on || name == mod.name;
        // Written for mods that are off as well, before they are skipped, so each flag reflects
        // this run.
        table.on[m] = on ? 1 : 0;
        if (!on) continue;
        // All mods share one write table, and each owns a run of it: first_write 4 with
        // write_count 3 covers writes 4, 5 and 6.
        for (unsigned long long w = mod.first_write; w < mod.first_write + mod.write_count; ++w) {
            const ZrModWrite& write = table.writes[w];
            if (!InsideImagePages(pages, write.offset, write.size)) {
                Fatal("mod %s: a patch of 0x%llx bytes at image offset 0x%llx is outside the image's segments",
                      mod.name, static_cast<unsigned long long>(write.size), write.offset);
            }
            CopyIntoImage(write.offset, write.bytes, write.size);
        }
        patches.push_back(std::string(mod.name) + " (" + std::to_string(mod.write_count) + " writes)");
    }
    if (table.count > 0 || !enabled.empty()) {
        Log("mods: enabled: %s; exefs patches on: %s; built in: %llu", JoinOrNone(enabled).c_str(),
            JoinOrNone(patches).c_str(), table.count);
    }
    return enabled;
}

[[noreturn]] void NoDirectMemory(const char* reason) {
    Fatal("this lift (direct memory, the kestrune default) does not support %s: re-lift with --no-direct-mem", reason);
}

} // namespace

// Expects segments in ascending offset order, since mapped_end only remembers the last range's
// end. With 0x1000-byte pages, a segment at 0 of size 0x1800 gets 0 to 0x2000; the next, at 0x1800
// of size 0x1000, rounds down to 0x1000, is raised to 0x2000 and gets 0x2000 to 0x3000.
std::vector<ImagePages> SegmentPages(const RtSegment* segments, uint64_t count) {
    std::vector<ImagePages> pages;
    uint64_t mapped_end = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const RtSegment& segment = segments[i];
        const uint64_t start = std::max(segment.offset / kPageSize * kPageSize, mapped_end);
        const uint64_t end = (segment.offset + segment.size + kPageSize - 1) / kPageSize * kPageSize;
        if (end <= start) continue;
        pages.push_back({start, end, i});
        mapped_end = end;
    }
    return pages;
}

bool InsideImagePages(const std::vector<ImagePages>& pages, uint64_t offset, uint64_t size) {
    uint64_t covered = offset;
    const uint64_t end = offset + size;
    // An offset plus size that wraps past 64 bits would give a small end and pass the test below.
    if (end < offset) return false;
    for (const ImagePages& range : pages) {
        // A write may span touching ranges. With 0 to 0x2000 and 0x2000 to 0x3000, 8 bytes at
        // 0x1ffc move covered to 0x2000, then to 0x3000, past the end 0x2004. At a gap covered
        // stays put, as no later range holds it.
        if (range.start <= covered && covered < range.end) covered = range.end;
        if (covered >= end) return true;
    }
    return size == 0 && covered == end;
}

std::vector<std::string> InstallImage(const std::string& image_path) {
    const RtGame& game = *Game();
    CheckGameFile("image file", image_path);
    const std::vector<char> bytes = ReadImageFile(image_path);
    if (bytes.size() != game.image_size) {
        Fatal("game: the image file %s is 0x%zx bytes, but the lifted code expects 0x%llx", image_path.c_str(), bytes.size(),
              static_cast<unsigned long long>(game.image_size));
    }
    // A load_base of 0 passes: the image then states no address of its own to compare.
    if (game.load_base != 0 && game.load_base != kImageBase) {
        Fatal("the image was linked at 0x%llx, but the runtime loads it at 0x%llx",
              static_cast<unsigned long long>(game.load_base), static_cast<unsigned long long>(kImageBase));
    }
    const std::vector<ImagePages> pages = SegmentPages(game.segments, game.segment_count);
    MapSegments(game, pages);
    CopyImageBytes(bytes, pages);
    // Patches must follow the image copy, which would otherwise overwrite them with the file's
    // bytes.
    std::vector<std::string> enabled = ApplyMods(pages);
    g_mem.Map(kMainStackBase, kMainStackSize, kRead | kWrite, kind::kStack, "main stack");
    g_mem.Map(kMainTls, kPageSize, kRead | kWrite, kind::kThreadLocal, "main TLS");
    return enabled;
}

void SetUpGuestMemory() {
    // Reset in place, so the address that contexts hold stays the same; callbacks come next, and
    // EnableFastmem may add to them below.
    g_host_mem = DudoriHostMem{};
    SetMemoryCallbacks(&g_host_mem);
    // Only the presence of a value counts, not what it is: RT_NO_FASTMEM=0 turns fastmem off too.
    const bool no_fastmem = env::Get("RT_NO_FASTMEM").has_value();
    const bool fastmem_possible = g_parallel && !no_fastmem;
    const RtGame& game = *Game();
    const char* mode = "every access through the callbacks";
    // A direct-memory lift has no slower mode to fall back to, so each setting it cannot run under
    // is a fatal stop, and g_direct_mem is set only once all of them have passed.
    if (game.direct_mem_base != 0) {
        if (game.direct_mem_base != kDirectWindowBase) {
            Fatal("the lift expects guest memory at host 0x%llx, the runtime puts it at 0x%llx: re-lift",
                  static_cast<unsigned long long>(game.direct_mem_base),
                  static_cast<unsigned long long>(kDirectWindowBase));
        }
        if (!g_parallel) NoDirectMemory("RT_GIL=1 (a spin-wait would never reach a preemption point)");
        if (no_fastmem) NoDirectMemory("RT_NO_FASTMEM");
        if (!nvn::Enabled()) NoDirectMemory("the driver seam (video_core needs to see CPU writes; use RT_GPU=nvn)");
        g_direct_mem = true;
        g_mem.EnableFastmem(&g_host_mem);
        mode = "direct (lifted code reaches the window itself; exclusives through the helpers)";
    } else if (fastmem_possible) {
        g_mem.EnableFastmem(&g_host_mem);
        mode = "fastmem (plain pages inline, GPU-cached pages through the callbacks)";
    }
    Log("memory: %s", mode);
    *game.module_base = kImageBase;
}

void RunGuestMain(uint64_t stack_base) {
    GilLock lock(g_gil);
    // This local reference keeps the thread object, and with it the context used below, alive for
    // as long as the loop runs.
    const std::shared_ptr<KThread> thread = StartMainThread(lock);
    Log("threads: %s", g_parallel ? "parallel (kernel lock only in SVCs)" : "one global lock (RT_GIL=1)");
    GuestContext& context = thread->context;
    const RtGame& game = *Game();
    context.host_mem = &g_host_mem;
    context.pending_svc = ~0ull;
    // x30 is the return address. When the entry function returns, its branch goes to the sentinel,
    // and rt_host_jump ends the process with x0 as the exit code.
    context.x[30] = kProcessExitSentinel;
    // The stack grows down, so the stack pointer starts at the top: a base of 0x20000000 gives
    // 0x20100000.
    context.x[31] = stack_base + kMainStackSize;
    context.tpidrro_el0 = kMainTls;
    context.x[0] = 0;
    context.x[1] = kMainThreadHandle;
    context.pc = kImageBase + game.entry;
    Log("image 0x%llx bytes at 0x%llx, %lu functions, entry %s", static_cast<unsigned long long>(game.image_size),
        static_cast<unsigned long long>(kImageBase), static_cast<unsigned long>(game.func_count),
        Describe(context.pc).c_str());
    // In parallel mode guest code runs without the kernel lock; under the one global lock this
    // thread enters the loop still holding it.
    if (g_parallel) lock.unlock();
    // rt_host_jump comes back when the lifted function returns, and the loop goes on at whatever
    // context.pc then holds. The way out is through the exit sentinels.
    for (;;) rt_host_jump(&context, context.pc);
}

} // namespace rt
