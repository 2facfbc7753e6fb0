// Positional files of the platform layer.
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix.h"
#include "rt.h"

namespace rt::platform {
namespace {

// An offset from outside (a guest's file request) must name a place in a
// file: negative, or so large that the range passes the largest offset, is a
// fault of the caller, stopped before it reaches the system.
void CheckRange(const char* what, size_t size, int64_t offset) {
    constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // The subtraction avoids the overflow that offset + size could cause, and is sound because
    // negative offsets are ruled out first. With an offset 10 below the maximum, size 10 passes
    // and 11 is fatal.
    if (offset < 0 || size > kMax - static_cast<uint64_t>(offset)) {
        Fatal("file: %s of 0x%zx bytes at offset %lld: bad offset", what, size, static_cast<long long>(offset));
    }
}

} // namespace

File::~File() { Close(); }

// The source is left at -1, so its destructor does not close the descriptor now owned here.
File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
    // Without this test, assigning a file to itself would close its descriptor and lose it.
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool File::Open(const std::string& path, Mode mode) {
    Close();
    // O_CLOEXEC keeps the descriptor out of child programs such as those SpawnLogged starts.
    int flags = O_CLOEXEC;
    switch (mode) {
    case kRead:
        flags |= O_RDONLY;
        break;
    case kReadWrite:
        flags |= O_RDWR;
        break;
    case kWrite:
        flags |= O_WRONLY | O_CREAT;
        break;
    }
    fd_ = open(path.c_str(), flags, 0644);
    return fd_ >= 0;
}

void File::Adopt(int descriptor) {
    Close();
    fd_ = descriptor;
}

int64_t File::ReadAt(void* buffer, size_t size, int64_t offset) {
    // An empty request succeeds before the range check, so even a bad offset is accepted with it.
    if (size == 0) {
        return 0;
    }
    CheckRange("read", size, offset);
    size_t done = 0;
    // pread may return less than asked, so the loop continues behind what has arrived: 6 of 10
    // bytes at offset 100 leads to a request for 4 at 106.
    while (done < size) {
        const ssize_t got = pread(static_cast<int>(fd_), static_cast<char*>(buffer) + done, size - done,
                                  static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (got < 0) {
            return -1;
        }
        // Zero means end of file, and the shorter count is returned as a success.
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
}

int64_t File::WriteAt(const void* buffer, size_t size, int64_t offset) {
    if (size == 0) {
        return 0;
    }
    CheckRange("write", size, offset);
    size_t done = 0;
    while (done < size) {
        const ssize_t put = pwrite(static_cast<int>(fd_), static_cast<const char*>(buffer) + done, size - done,
                                   static_cast<off_t>(offset + static_cast<int64_t>(done)));
        // Zero counts as failure too, since without progress the loop would never end. Bytes
        // written by earlier rounds stay in the file.
        if (put <= 0) {
            return -1;
        }
        done += static_cast<size_t>(put);
    }
    return static_cast<int64_t>(size);
}

bool File::Flush() { return fsync(static_cast<int>(fd_)) == 0; }

bool File::SetSize(int64_t size) {
    if (size < 0) {
        Fatal("file: size %lld: bad size", static_cast<long long>(size));
    }
    return ftruncate(static_cast<int>(fd_), static_cast<off_t>(size)) == 0;
}

int64_t File::Size() {
    // Seeking moves the descriptor's position, which ReadAt and WriteAt do not use because they
    // pass explicit offsets.
    const off_t end = lseek(static_cast<int>(fd_), 0, SEEK_END);
    return end < 0 ? -1 : static_cast<int64_t>(end);
}

void File::Close() {
    // Makes repeated calls harmless, which the destructor, Open, Adopt and move assignment rely on
    // when no file is open.
    if (fd_ >= 0) {
        close(static_cast<int>(fd_));
        fd_ = -1;
    }
}

} // namespace rt::platform
