/*
 * Owns one C stdio stream and wraps reading, writing, resizing and closing it. The constructors
 * that take a path end in Open, which drops the stream held before and records path, mode and type
 * ahead of fopen. The stream operations first ask IsOpen, so a null `file` decides that nothing
 * happens. Where a stdio or POSIX failure is logged, errno is cleared before the call and turned
 * into text before the log line is built.
 */
#include "common/fs/file.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include <sys/types.h>
#include <unistd.h>

#include "common/fs/path_util.h"
#include "common/logging/log.h"

namespace Common::FS {

namespace fs = std::filesystem;

namespace {

// ReadWrite maps to an "r+" mode, so it needs an existing file, while Write empties the file and
// the append modes create a missing one. ReadWrite with BinaryFile, for example, gives "r+b".
const char* AccessModeString(FileAccessMode mode, FileType type) {
    const bool text = type == FileType::TextFile;
    if (type != FileType::BinaryFile && !text) {
        return "";
    }
    switch (mode) {
    case FileAccessMode::Read:
        return text ? "r" : "rb";
    case FileAccessMode::Write:
        return text ? "w" : "wb";
    case FileAccessMode::ReadWrite:
        return text ? "r+" : "r+b";
    case FileAccessMode::Append:
        return text ? "a" : "ab";
    case FileAccessMode::ReadAppend:
        return text ? "a+" : "a+b";
    }
    return "";
}

int SeekOriginToC(SeekOrigin origin) {
    switch (origin) {
    case SeekOrigin::CurrentPosition:
        return SEEK_CUR;
    case SeekOrigin::End:
        return SEEK_END;
    default:
        return SEEK_SET;
    }
}

// Must run straight after the failing call, since logging or path conversion may overwrite errno.
std::string ErrnoMessage() {
    return std::generic_category().message(errno);
}

} // namespace

IOFile::IOFile() = default;

IOFile::IOFile(const fs::path& path, FileAccessMode mode, FileType type, FileShareFlag flag) {
    Open(path, mode, type, flag);
}

IOFile::IOFile(const std::string& path, FileAccessMode mode, FileType type, FileShareFlag flag)
    : IOFile(fs::path{path}, mode, type, flag) {}

IOFile::IOFile(std::string_view path, FileAccessMode mode, FileType type, FileShareFlag flag)
    : IOFile(fs::path{path}, mode, type, flag) {}

IOFile::IOFile(const char* path, FileAccessMode mode, FileType type, FileShareFlag flag)
    : IOFile(fs::path{path}, mode, type, flag) {}

IOFile::~IOFile() {
    Close();
}

// The source is left with a null stream, so its destructor closes nothing and the stream keeps a
// single owner.
IOFile::IOFile(IOFile&& other) noexcept
    : file_path{std::exchange(other.file_path, {})},
      file_access_mode{std::exchange(other.file_access_mode, {})},
      file_type{std::exchange(other.file_type, {})}, file{std::exchange(other.file, nullptr)} {}

IOFile& IOFile::operator=(IOFile&& other) noexcept {
    std::swap(file_path, other.file_path);
    std::swap(file_access_mode, other.file_access_mode);
    std::swap(file_type, other.file_type);
    std::swap(file, other.file);
    return *this;
}

void IOFile::Open(const fs::path& path, FileAccessMode mode, FileType type, FileShareFlag) {
    // Has to come before file_path changes, because a close error is logged with the old path.
    Close();
    // Stored even when the open fails, so GetPath then names the file that was asked for.
    file_path = path;
    file_access_mode = mode;
    file_type = type;
    errno = 0;
    file = std::fopen(path.c_str(), AccessModeString(mode, type));
    if (!IsOpen()) {
        const auto ec_message = ErrnoMessage();
        LOG_ERROR(Common_Filesystem, "Failed to open the file at path={}, ec_message={}",
                  PathToUTF8String(file_path), ec_message);
    }
}

void IOFile::Close() {
    if (!IsOpen()) {
        return;
    }
    errno = 0;
    const bool closed = std::fclose(file) == 0;
    // fclose gives up the stream even when it reports an error, so the pointer is dropped either
    // way; a second fclose on it would be undefined. The error matters because closing also writes
    // out buffered data.
    file = nullptr;
    if (!closed) {
        const auto ec_message = ErrnoMessage();
        LOG_ERROR(Common_Filesystem, "Failed to close the file at path={}, ec_message={}",
                  PathToUTF8String(file_path), ec_message);
    }
}

bool IOFile::IsOpen() const {
    return file != nullptr;
}

fs::path IOFile::GetPath() const {
    return file_path;
}

FileAccessMode IOFile::GetAccessMode() const {
    return file_access_mode;
}

FileType IOFile::GetType() const {
    return file_type;
}

std::string IOFile::ReadString(std::size_t length) const {
    std::string buffer(length, '\0');
    if (!IsOpen()) {
        return {};
    }
    errno = 0;
    // A short read, at the end of the file or on an error, shrinks the string: asking for 100
    // bytes with 30 left gives 30 characters.
    buffer.resize(std::fread(buffer.data(), 1, length, file));
    return buffer;
}

std::size_t IOFile::WriteString(std::span<const char> string) const {
    if (!IsOpen()) {
        return 0;
    }
    errno = 0;
    // The count is what stdio accepted, perhaps still in its buffer; fewer than string.size()
    // means an error.
    return std::fwrite(string.data(), 1, string.size(), file);
}

bool IOFile::Flush() const {
    if (!IsOpen()) {
        return false;
    }
    errno = 0;
    if (std::fflush(file) != 0) {
        const auto ec_message = ErrnoMessage();
        LOG_ERROR(Common_Filesystem, "Failed to flush the file at path={}, ec_message={}",
                  PathToUTF8String(file_path), ec_message);
        return false;
    }
    return true;
}

bool IOFile::Commit() const {
    if (!IsOpen()) {
        return false;
    }
    errno = 0;
    // fsync covers only data the kernel already has, so stdio's buffer goes first and a failed
    // flush skips the sync.
    if (std::fflush(file) != 0 || fsync(fileno(file)) != 0) {
        const auto ec_message = ErrnoMessage();
        LOG_ERROR(Common_Filesystem, "Failed to commit the file at path={}, ec_message={}",
                  PathToUTF8String(file_path), ec_message);
        return false;
    }
    return true;
}

bool IOFile::SetSize(u64 size) const {
    if (!IsOpen()) {
        return false;
    }
    errno = 0;
    // The stream position stays where it was, and added bytes read as zero.
    if (ftruncate(fileno(file), static_cast<off_t>(size)) != 0) {
        const auto ec_message = ErrnoMessage();
        LOG_ERROR(Common_Filesystem, "Failed to resize the file at path={}, size={}, ec_message={}",
                  PathToUTF8String(file_path), size, ec_message);
        return false;
    }
    return true;
}

u64 IOFile::GetSize() const {
    if (!IsOpen()) {
        return 0;
    }
    // Buffered writes count: they reach the file before its size is asked.
    std::fflush(file);
    std::error_code ec;
    const auto size = fs::file_size(file_path, ec);
    if (ec) {
        LOG_ERROR(Common_Filesystem, "Failed to retrieve the file size of path={}, ec_message={}",
                  PathToUTF8String(file_path), ec.message());
        return 0;
    }
    return size;
}

// Seek(-4, SeekOrigin::End) on a 10-byte file lands on position 6. In the modes that both read and
// write, stdio also needs a seek or flush between a write and a following read.
bool IOFile::Seek(s64 offset, SeekOrigin origin) const {
    if (!IsOpen()) {
        return false;
    }
    errno = 0;
    if (fseeko(file, static_cast<off_t>(offset), SeekOriginToC(origin)) != 0) {
        const auto ec_message = ErrnoMessage();
        LOG_ERROR(Common_Filesystem,
                  "Failed to seek the file at path={}, offset={}, origin={}, ec_message={}",
                  PathToUTF8String(file_path), offset, static_cast<u32>(origin), ec_message);
        return false;
    }
    return true;
}

s64 IOFile::Tell() const {
    if (!IsOpen()) {
        return 0;
    }
    errno = 0;
    // A failure of ftello comes back as -1, while a closed handle gives 0.
    return static_cast<s64>(ftello(file));
}

} // namespace Common::FS
