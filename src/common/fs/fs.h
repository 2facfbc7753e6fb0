// File-system operations: create, remove, rename, walk and query files and
// directories. Each validates its paths (queries do not), logs failures at
// Error and successes at Debug in class Common.Filesystem, and returns a
// plain result; none throws on a file-system error.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/common_types.h"
#include "common/fs/file.h"
#include "common/fs/fs_types.h"

namespace Common::FS {

// A new file of `size` zero bytes; never replaces an existing one.
bool NewFile(const std::filesystem::path& path, u64 size = 0);
// A missing file counts as removed.
bool RemoveFile(const std::filesystem::path& path);
// Never replaces an existing target.
bool RenameFile(const std::filesystem::path& old_path, const std::filesystem::path& new_path);

// One directory; its parent must exist.
bool CreateDir(const std::filesystem::path& path);
// Every missing directory along the path.
bool CreateDirs(const std::filesystem::path& path);
bool CreateParentDir(const std::filesystem::path& path);
bool CreateParentDirs(const std::filesystem::path& path);
// An empty directory.
bool RemoveDir(const std::filesystem::path& path);
bool RemoveDirRecursively(const std::filesystem::path& path);
// Everything inside, depth first; the directory stays. Symbolic links are
// removed as links, never followed.
bool RemoveDirContentsRecursively(const std::filesystem::path& path);
bool RenameDir(const std::filesystem::path& old_path, const std::filesystem::path& new_path);

// Calls `callback` for each entry of the kinds in `filter`. A false result
// or an entry that cannot be read is reported once at the end; the walk
// goes on through the rest.
void IterateDirEntries(const std::filesystem::path& path, const DirEntryCallable& callback,
                       DirEntryFilter filter = DirEntryFilter::All);
// The same over the whole tree, a directory before its contents, without
// descending into symbolic links to directories.
void IterateDirEntriesRecursively(const std::filesystem::path& path,
                                  const DirEntryCallable& callback,
                                  DirEntryFilter filter = DirEntryFilter::All);

// A shared open handle, or null.
std::shared_ptr<IOFile> FileOpen(const std::filesystem::path& path, FileAccessMode mode,
                                 FileType type = FileType::BinaryFile,
                                 FileShareFlag flag = FileShareFlag::ShareReadOnly);

bool Exists(const std::filesystem::path& path);
bool IsFile(const std::filesystem::path& path);
bool IsDir(const std::filesystem::path& path);
std::filesystem::path GetCurrentDir();
bool SetCurrentDir(const std::filesystem::path& path);
std::filesystem::file_type GetEntryType(const std::filesystem::path& path);
u64 GetSize(const std::filesystem::path& path);
u64 GetFreeSpaceSize(const std::filesystem::path& path);
u64 GetTotalSpaceSize(const std::filesystem::path& path);

// Whole-file helpers; a path naming a directory or other non-file gives 0
// or an empty string without touching it.
std::size_t WriteStringToFile(const std::filesystem::path& path, FileType type,
                              std::string_view string);
std::size_t AppendStringToFile(const std::filesystem::path& path, FileType type,
                               std::string_view string);
std::string ReadStringFromFile(const std::filesystem::path& path, FileType type);

} // namespace Common::FS
