// Enumerations shared by the file handles and the file-system operations.
#pragma once

#include <filesystem>
#include <functional>

#include "common/common_types.h"

namespace Common::FS {

enum class FileAccessMode : u32 {
    Read = 1,
    Write = 2,
    ReadWrite = 3,
    Append = 4,
    ReadAppend = 5,
};

enum class FileType : u32 {
    BinaryFile = 0,
    TextFile = 1,
};

// Sharing asked of the system on open. This platform has no mandatory
// locking, so it is accepted and only shows up in log lines.
enum class FileShareFlag : u32 {
    ShareNone = 0,
    ShareReadOnly = 1,
    ShareWriteOnly = 2,
    ShareReadWrite = 3,
};

enum class DirEntryFilter : u32 {
    File = 1,
    Directory = 2,
    All = File | Directory,
};

constexpr DirEntryFilter operator&(DirEntryFilter a, DirEntryFilter b) {
    return static_cast<DirEntryFilter>(static_cast<u32>(a) & static_cast<u32>(b));
}

constexpr bool HasFlag(DirEntryFilter set, DirEntryFilter flag) {
    return static_cast<u32>(set & flag) != 0;
}

// Called per visited entry; false marks that entry as failed.
using DirEntryCallable = std::function<bool(const std::filesystem::directory_entry& entry)>;

} // namespace Common::FS
