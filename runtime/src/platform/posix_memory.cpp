// The platform layer's memory: the guest window, the device backing and
// sparse zeroed allocations.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/posix.h"
#include "platform/posix_state.h"
#include "rt.h"

namespace rt::platform {
namespace detail {

std::atomic<uintptr_t> g_window_lo{0};
std::atomic<uintptr_t> g_window_hi{0};
std::atomic<WriteFaultHook> g_write_hook{nullptr};

} // namespace detail

namespace {

constexpr uintptr_t kPage = 4096;

int g_device_fd = -1;

// A refused protection change of the window ends the process at once: the
// region list and the host mapping would disagree from here on.
[[noreturn]] void WindowFailure(void* pointer, size_t size, int error) {
    const char* hint = error == ENOMEM ? " (too many mappings? see /proc/sys/vm/max_map_count)" : "";
    std::fprintf(stderr, "[rt] FATAL: guest window: mprotect(%p, 0x%zx) failed: %s%s\n", pointer, size,
                 std::strerror(error), hint);
    std::fflush(stderr);
    _exit(kFatalExitCode);
}

// Whole pages covering [pointer, pointer + size), checked against the
// window: a range outside it would change host memory the guest does not own.
struct PageSpan {
    uintptr_t start;
    uintptr_t end;
};

PageSpan WindowSpan(const char* what, void* pointer, size_t size, bool outward) {
    const uintptr_t lo = detail::g_window_lo.load(std::memory_order_relaxed);
    const uintptr_t hi = detail::g_window_hi.load(std::memory_order_relaxed);
    const uintptr_t start = reinterpret_cast<uintptr_t>(pointer);
    if (lo == hi || start < lo || start > hi || size > hi - start) {
        Fatal("guest window: %s of %p+0x%zx is outside the window", what, pointer, size);
    }
    if (outward) {
        return {start & ~(kPage - 1), (start + size + kPage - 1) & ~(kPage - 1)};
    }
    return {(start + kPage - 1) & ~(kPage - 1), (start + size) & ~(kPage - 1)};
}

} // namespace

void InitProcess() {}

void* ReserveWindow(size_t size, uintptr_t host_address) {
    void* wanted = reinterpret_cast<void*>(host_address);
    void* got = mmap(wanted, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1,
                     0);
    if (got == MAP_FAILED) {
        return nullptr;
    }
    if (got != wanted) {
        // A kernel that does not know MAP_FIXED_NOREPLACE takes it as a hint.
        munmap(got, size);
        return nullptr;
    }
    detail::g_window_lo.store(host_address);
    detail::g_window_hi.store(host_address + size);
    return got;
}

void CommitWindow(void* pointer, size_t size) {
    if (size == 0) {
        return;
    }
    const PageSpan span = WindowSpan("commit", pointer, size, true);
    void* start = reinterpret_cast<void*>(span.start);
    if (mprotect(start, span.end - span.start, PROT_READ | PROT_WRITE) != 0) {
        WindowFailure(start, span.end - span.start, errno);
    }
}

bool ProtectReadOnly(void* pointer, size_t size) { return mprotect(pointer, size, PROT_READ) == 0; }

bool ProtectReadWrite(void* pointer, size_t size) { return mprotect(pointer, size, PROT_READ | PROT_WRITE) == 0; }

void ZeroWindow(void* pointer, size_t size) {
    if (size == 0) {
        return;
    }
    // Only whole pages are released: a page shared with a neighbour keeps
    // the neighbour's bytes.
    const PageSpan span = WindowSpan("release", pointer, size, false);
    if (span.end <= span.start) {
        return;
    }
    void* start = reinterpret_cast<void*>(span.start);
    const size_t length = span.end - span.start;
    madvise(start, length, MADV_DONTNEED);
    if (mprotect(start, length, PROT_NONE) != 0) {
        WindowFailure(start, length, errno);
    }
}

void SetWriteFaultHook(WriteFaultHook hook) { detail::g_write_hook.store(hook); }

void* CreateDeviceBacking(size_t size) {
    const int fd = memfd_create("guest-device-memory", MFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        return nullptr;
    }
    void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, fd, 0);
    if (mapping == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    g_device_fd = fd;
    return mapping;
}

bool MapDeviceView(void* pointer, size_t size, uint64_t offset) {
    void* got = mmap(pointer, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, g_device_fd,
                     static_cast<off_t>(offset));
    return got == pointer;
}

void UnmapDeviceView(void* pointer, size_t size) {
    mmap(pointer, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
}

void* AllocateSparseZeroed(size_t size) {
    void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return mapping == MAP_FAILED ? nullptr : mapping;
}

} // namespace rt::platform
