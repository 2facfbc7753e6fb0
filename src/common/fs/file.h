// A file handle over one C stdio stream. Failures are logged and turned
// into plain results; a closed handle quietly returns empty results.
#pragma once

#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/common_types.h"
#include "common/fs/fs_types.h"

namespace Common::FS {

enum class SeekOrigin : u32 {
    SetOrigin = 0,
    CurrentPosition = 1,
    End = 2,
};

class IOFile final {
public:
    IOFile();
    explicit IOFile(const std::filesystem::path& path, FileAccessMode mode,
                    FileType type = FileType::BinaryFile,
                    FileShareFlag flag = FileShareFlag::ShareReadOnly);
    explicit IOFile(const std::string& path, FileAccessMode mode,
                    FileType type = FileType::BinaryFile,
                    FileShareFlag flag = FileShareFlag::ShareReadOnly);
    explicit IOFile(std::string_view path, FileAccessMode mode,
                    FileType type = FileType::BinaryFile,
                    FileShareFlag flag = FileShareFlag::ShareReadOnly);
    // A string literal would fit each of the three above equally well.
    explicit IOFile(const char* path, FileAccessMode mode, FileType type = FileType::BinaryFile,
                    FileShareFlag flag = FileShareFlag::ShareReadOnly);
    ~IOFile();

    IOFile(const IOFile&) = delete;
    IOFile& operator=(const IOFile&) = delete;
    IOFile(IOFile&& other) noexcept;
    // Exchanges everything with `other`, which then closes what this held.
    IOFile& operator=(IOFile&& other) noexcept;

    // Closes the current stream, then opens `path`.
    void Open(const std::filesystem::path& path, FileAccessMode mode,
              FileType type = FileType::BinaryFile,
              FileShareFlag flag = FileShareFlag::ShareReadOnly);
    void Close();

    bool IsOpen() const;
    std::filesystem::path GetPath() const;
    FileAccessMode GetAccessMode() const;
    FileType GetType() const;

    // At most `length` bytes from the current position.
    std::string ReadString(std::size_t length) const;
    std::size_t WriteString(std::span<const char> string) const;

    bool Flush() const;
    // Flushes and fsyncs.
    bool Commit() const;
    // Truncates or extends the file (the stream's buffer is not flushed).
    bool SetSize(u64 size) const;
    // Size on disk after flushing buffered writes.
    u64 GetSize() const;
    bool Seek(s64 offset, SeekOrigin origin = SeekOrigin::SetOrigin) const;
    s64 Tell() const;

private:
    std::filesystem::path file_path;
    FileAccessMode file_access_mode{};
    FileType file_type{};
    std::FILE* file = nullptr;
};

} // namespace Common::FS
