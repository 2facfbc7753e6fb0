/*
 * Carries out file and directory operations through std::filesystem and IOFile and turns their
 * errors into logged, plain results. An operation that changes something typically validates the
 * path, checks existence and kind through Exists, IsFile and IsDir, acts through an overload that
 * takes an error_code, and then logs. Directory walks run from IterateDir through WalkDirectory to
 * VisitEntry and share one WalkState, which gathers errors until the end. The checks and the
 * action are separate system calls, so the outcome of the action still has to be tested.
 */
#include "common/fs/fs.h"

#include <system_error>

#include "common/fs/path_util.h"
#include "common/logging/log.h"

namespace Common::FS {

namespace fs = std::filesystem;

namespace {

// Log lines of the shared helpers below carry the name of the operation
// that called them.
#define LOG_FS_AS(function, level, ...)                                                          \
    ::Common::Log::FmtLogMessage(::Common::Log::Class::Common_Filesystem,                        \
                                 ::Common::Log::Level::level, __FILE__, __LINE__, function,      \
                                 __VA_ARGS__)

std::string Text(const fs::path& path) {
    return PathToUTF8String(path);
}

// Callers hand in their own name, because __func__ taken in here would name this helper in the log
// instead.
bool ValidOrLogged(const fs::path& path, const char* function) {
    if (ValidatePath(path)) {
        return true;
    }
    LOG_FS_AS(function, Error, "Input path is not valid, path={}", Text(path));
    return false;
}

bool BothValidOrLogged(const fs::path& old_path, const fs::path& new_path,
                       const char* function) {
    const bool old_valid = ValidatePath(old_path);
    const bool new_valid = ValidatePath(new_path);
    if (old_valid && new_valid) {
        return true;
    }
    LOG_FS_AS(function, Error, "One or both input path(s) is not valid, old_path={}, new_path={}",
              Text(old_path), Text(new_path));
    return false;
}

// A failed call that reported no error of its own still needs a reason.
std::error_code OrError(std::error_code ec, std::errc fallback) {
    // An unset error code would be logged with the text for success.
    return ec ? ec : std::make_error_code(fallback);
}

// What a directory walk met: the first error and whether a callback failed.
struct WalkState {
    // Held by reference, so the callback must outlive the walk.
    const DirEntryCallable& callback;
    DirEntryFilter filter;
    bool callback_error = false;
    std::error_code ec;

    // Keeps the first error only, as IterateDir logs a single message for the whole walk.
    void Record(const std::error_code& error) {
        if (!ec) {
            ec = error;
        }
    }
};

// The status follows symbolic links, so a link to a regular file counts as a file and a link to a
// directory as a directory. Entries of other kinds, such as sockets, do not reach the callback.
void VisitEntry(const fs::directory_entry& entry, WalkState& state) {
    std::error_code status_ec;
    const fs::file_type type = entry.status(status_ec).type();
    // A dangling link, or an entry deleted since it was listed, gives not_found together with an
    // error. That is not held against the walk: such an entry matches neither kind below and is
    // passed over.
    if (status_ec && type != fs::file_type::not_found) {
        state.Record(status_ec);
        return;
    }
    const bool wanted = (HasFlag(state.filter, DirEntryFilter::File) &&
                         type == fs::file_type::regular) ||
                        (HasFlag(state.filter, DirEntryFilter::Directory) &&
                         type == fs::file_type::directory);
    // The filter is tested first, so the callback does not run for unwanted kinds. A false result
    // is remembered without ending the walk.
    if (wanted && !state.callback(entry)) {
        state.callback_error = true;
    }
}

// symlink_status looks at the link itself, so a link to a directory gives false. This keeps
// WalkDirectory out of link cycles and RemoveDirContentsRecursively out of linked folders. A
// status that cannot be read gives false as well.
bool IsRealDirectory(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.symlink_status(ec).type() == fs::file_type::directory;
}

// Every error is recorded and the walk goes on with the next entry, so an
// unreadable sub-folder costs only its own contents.
void WalkDirectory(const fs::path& dir, WalkState& state, bool recursive) {
    std::error_code ec;
    fs::directory_iterator it{dir, ec};
    if (ec) {
        state.Record(ec);
        return;
    }
    // increment reports through `ec`. The test at the top of the next turn picks it up, or the one
    // after the loop if the iterator has become the end.
    for (; it != fs::directory_iterator{}; it.increment(ec)) {
        if (ec) {
            state.Record(ec);
            return;
        }
        VisitEntry(*it, state);
        // The filter does not limit the descent. With a/b/c.txt walked from a and only File
        // wanted, b is not passed to the callback but is still entered, and c.txt is found.
        if (recursive && IsRealDirectory(*it)) {
            WalkDirectory(it->path(), state, true);
        }
    }
    if (ec) {
        state.Record(ec);
    }
}

void IterateDir(const fs::path& path, const DirEntryCallable& callback, DirEntryFilter filter,
                bool recursive, const char* function) {
    if (!ValidOrLogged(path, function)) {
        return;
    }
    if (!Exists(path)) {
        LOG_FS_AS(function, Error, "Filesystem object at path={} does not exist", Text(path));
        return;
    }
    if (!IsDir(path)) {
        LOG_FS_AS(function, Error, "Filesystem object at path={} is not a directory",
                  Text(path));
        return;
    }
    WalkState state{callback, filter, false, {}};
    WalkDirectory(path, state, recursive);
    // If only a callback failed, `ec` is clear and its message is the one for no error, so
    // callback_error in the log tells the cases apart.
    if (state.callback_error || state.ec) {
        LOG_FS_AS(function, Error,
                  "Failed to visit all the directory entries of path={}, ec_message={}, "
                  "callback_error={}",
                  Text(path), state.ec.message(), state.callback_error);
        return;
    }
    LOG_FS_AS(function, Debug, "Visited all the directory entries of path={}", Text(path));
}

} // namespace

bool NewFile(const fs::path& path, u64 size) {
    if (!ValidOrLogged(path, __func__)) {
        return false;
    }
    // A bare name such as a.bin has an empty parent path, which Exists reports as missing, so the
    // path needs a directory part.
    if (!Exists(path.parent_path())) {
        LOG_ERROR(Common_Filesystem, "Parent directory of path={} does not exist", Text(path));
        return false;
    }
    // Opening in Write mode would empty an existing file, so anything already at the path is
    // refused first.
    if (Exists(path)) {
        LOG_ERROR(Common_Filesystem, "Filesystem object at path={} exists", Text(path));
        return false;
    }
    IOFile io_file{path, FileAccessMode::Write, FileType::BinaryFile,
                   FileShareFlag::ShareReadOnly};
    if (!io_file.IsOpen()) {
        LOG_ERROR(Common_Filesystem, "Failed to create a file at path={}", Text(path));
        return false;
    }
    // The new file grows from 0 to `size` in one step, without the zero bytes being written
    // through the stream.
    if (!io_file.SetSize(size)) {
        LOG_ERROR(Common_Filesystem, "Failed to resize the file at path={} to size={}", Text(path),
                  size);
        return false;
    }
    io_file.Close();
    LOG_DEBUG(Common_Filesystem, "Successfully created a file at path={} with size={}", Text(path),
              size);
    return true;
}

bool RemoveFile(const fs::path& path) {
    if (!ValidOrLogged(path, __func__)) {
        return false;
    }
    if (!Exists(path)) {
        LOG_DEBUG(Common_Filesystem, "Filesystem object at path={} does not exist", Text(path));
        return true;
    }
    // A link to a regular file passes this test, and the removal below then deletes the link, not
    // its target.
    if (!IsFile(path)) {
        LOG_ERROR(Common_Filesystem, "Filesystem object at path={} is not a file", Text(path));
        return false;
    }
    std::error_code ec;
    fs::remove(path, ec);
    // remove returns false without an error if the file vanished in the meantime. Only `ec` is
    // asked, so that still counts as removed.
    if (ec) {
        LOG_ERROR(Common_Filesystem, "Failed to remove the file at path={}, ec_message={}",
                  Text(path), ec.message());
        return false;
    }
    LOG_DEBUG(Common_Filesystem, "Successfully removed the file at path={}", Text(path));
    return true;
}

bool RenameFile(const fs::path& old_path, const fs::path& new_path) {
    if (!BothValidOrLogged(old_path, new_path, __func__)) {
        return false;
    }
    if (!Exists(old_path)) {
        LOG_ERROR(Common_Filesystem, "Filesystem object at old_path={} does not exist",
                  Text(old_path));
        return false;
    }
    if (!IsFile(old_path)) {
        LOG_ERROR(Common_Filesystem, "Filesystem object at old_path={} is not a file",
                  Text(old_path));
        return false;
    }
    // On POSIX systems rename silently replaces an existing file, so the target is checked
    // beforehand.
    if (Exists(new_path)) {
        LOG_ERROR(Common_Filesystem, "Filesystem object at new_path={} exists", Text(new_path));
        return false;
    }
    std::error_code ec;
    fs::rename(old_path, new_path, ec);
    // A move to another file system ends here too, since rename cannot copy data across.
    if (ec) {
        LOG_ERROR(Common_Filesystem,
                  "Failed to rename the file from old_path={} to new_path={}, ec_message={}",
                  Text(old_path), Text(new_path), ec.message());
        return false;
    }
    LOG_DEBUG(Common_Filesystem, "Successfully renamed the file from old_path={} to new_path={}",
              Text(old_path), Text(new_path));
    return true;
}

bool CreateDir(const fs::path& path) {
    if (!ValidOrLogged(path, __func__)) {
        return false;
    }
    // create_directory makes only the last component, so a missing parent is caught here with a
    // message of its own.
    if (!Exists(path.parent_path())) {
        LOG_ERROR(Common_Filesystem, "Parent directory of path={} does not exist", Text(path));
        return false;
    }
    // An existing directory is a success, so callers may repeat the call freely.
    if (IsDir(path)) {
        LOG_DEBUG(Common_Filesystem, "Filesystem object at path={} exists and is a directory",
                  Text(path));
        return true;
    }
    std::error_code ec;
    // False without an error means that a directory appeared after the check above; OrError then
    // supplies file_exists as the reason to log.
    if (!fs::create_directory(path, ec)) {
        LOG_ERROR(Common_Filesystem, "Failed to create the directory at path={}, ec_message={}",
                  Text(path), OrError(ec, std::errc::file_exists).message());
        return false;
    }
    LOG_DEBUG(Common_Filesystem, "Successfully created the directory at path={}", Text(path));
    return true;
}

bool CreateDirs(const fs::path& path) {
    if (!ValidOrLogged(path, __func__)) {
        return false;
    }
    if (IsDir(path)) {
        LOG_DEBUG(Common_Filesystem, "Filesystem object at path={} exists and is a directory",
                  Text(path));
        return true;
    }
    std::error_code ec;
    // The returned bool is ignored because it is also false when nothing had to be created. The
    // error code and a fresh look at the path decide instead.
    fs::create_directories(path, ec);
    if (ec || !IsDir(path)) {
        LOG_ERROR(Common_Filesystem, "Failed to create the directories at path={}, ec_message={}",
                  Text(path), OrError(ec, std::errc::file_exists).message());
        return false;
    }
    LOG_DEBUG(Common_Filesystem, "Successfully created the directories at path={}", Text(path));
    return true;
}

// For a/b/c.txt this creates a/b, and a has to exist already.
bool CreateParentDir(const fs::path& path) {
    return CreateDir(path.parent_path());
}

// For a/b/c.txt this creates both a and a/b where they are missing.
bool CreateParentDirs(const fs::path& path) {
    return CreateDirs(path.parent_path());
}

bool RemoveDir(const fs::path& path) {
    if (!ValidOrLogged(path, __func__)) {
        return false;
    }
    if (!Exists(path)) {
        LOG_DEBUG(Common_Filesystem, "Filesystem object at path={} does not exist", Text(path));
        return true;
    }
    if (!IsDir(path)) {
        LOG_ERROR(Common_Filesystem, "Filesystem object at path={} is not a directory",
                  Text(path));
        return false;
    }
    std::error_code ec;
    // remove refuses a directory that still has contents, so in that case `ec` is set and nothing
    // is deleted.
    fs::remove(path, ec);
    if (ec) {
        LOG_ERROR(Common_Filesystem, "Failed to remove the directory at path={}, ec_message={}",
                  Text(path), ec.message());
        return false;
    }
    LOG_DEBUG(Common_Filesystem, "Successfully removed the directory at path={}", Text(path));
    return true;
}

bool RemoveDirRecursively(const fs::path& path) {
    if (!ValidOrLogged(path, __func__)) {
        return false;
    }
    if (!Exists(path)) {
        LOG_DEBUG(Common_Filesystem, "Filesystem object at path={} does not exist", Text(path));
        return true;
    }
    if (!IsDir(path)) {
        LOG_ERROR(Common_Filesystem, "Filesystem object at path={} is not a directory",
                  Text(path));
        return false;
    }
    std::error_code ec;
    // remove_all deletes symbolic links themselves and leaves their targets alone. If it stops on
    // an error, whatever it had deleted by then stays deleted.
    fs::remove_all(path, ec);
    if (ec) {
        LOG_ERROR(Common_Filesystem,
                  "Failed to remove the directory and its contents at path={}, ec_message={}",
                  Text(path), ec.message());
        return false;
    }
    LOG_DEBUG(Common_Filesystem, "Successfully removed the directory and its contents at path={}",
              Text(path));
    return true;
}

// Each level empties its own directory, and the level above then removes the emptied entry. With a
// holding b/c.txt, the call for a finds b, the nested call removes c.txt, and the outer call
// removes b. The first failure stops the work at every level and leaves earlier removals in place.
bool RemoveDirContentsRecursively(const fs::path& path) {
    if (!ValidOrLogged(path, __func__)) {
        return false;
    }
    if (!Exists(path)) {
        LOG_DEBUG(Common_Filesystem, "Filesystem object at path={} does not exist", Text(path));
        return true;
    }
    if (!IsDir(path)) {
        LOG_ERROR(Common_Filesystem, "Filesystem object at path={} is not a directory",
                  Text(path));
        return false;
    }
    std::error_code ec;
    fs::directory_iterator it{path, ec};
    while (!ec && it != fs::directory_iterator{}) {
        const fs::path entry_path = it->path();
        if (IsRealDirectory(*it) && !RemoveDirContentsRecursively(entry_path)) {
            // The nested call has already logged the true cause. This code only carries the
            // failure to the report after the loop and skips removing an entry that still has
            // contents.
            ec = std::make_error_code(std::errc::directory_not_empty);
            break;
        }
        // A real directory has been emptied by now, as remove requires; other entries arrive here
        // directly.
        fs::remove(entry_path, ec);
        if (ec) {
            LOG_ERROR(Common_Filesystem,
                      "Failed to remove the filesystem object at path={}, ec_message={}",
                      Text(entry_path), ec.message());
            break;
        }
        // A failure here sets `ec`, which ends the loop and leads to the closing error report.
        it.increment(ec);
        if (ec) {
            LOG_ERROR(Common_Filesystem,
                      "Failed to completely enumerate the directory at path={}, ec_message={}",
                      Text(path), ec.message());
        }
    }
    if (ec) {
        LOG_ERROR(Common_Filesystem,
                  "Failed to remove all the contents of the directory at path={}, ec_message={}",
                  Text(path), ec.message());
        return false;
    }
    LOG_DEBUG(Common_Filesystem, "Successfully removed all the contents of the directory at path={}",
              Text(path));
    return true;
}

bool RenameDir(const fs::path& old_path, const fs::path& new_path) {
    if (!BothValidOrLogged(old_path, new_path, __func__)) {
        return false;
    }
    if (!Exists(old_path)) {
        LOG_ERROR(Common_Filesystem, "Filesystem object at old_path={} does not exist",
                  Text(old_path));
        return false;
    }
    if (!IsDir(old_path)) {
        LOG_ERROR(Common_Filesystem, "Filesystem object at old_path={} is not a directory",
                  Text(old_path));
        return false;
    }
    // A POSIX rename may replace an empty directory, so an existing target is ruled out first.
    if (Exists(new_path)) {
        LOG_ERROR(Common_Filesystem, "Filesystem object at new_path={} exists", Text(new_path));
        return false;
    }
    std::error_code ec;
    fs::rename(old_path, new_path, ec);
    if (ec) {
        LOG_ERROR(Common_Filesystem,
                  "Failed to rename the directory from old_path={} to new_path={}, ec_message={}",
                  Text(old_path), Text(new_path), ec.message());
        return false;
    }
    LOG_DEBUG(Common_Filesystem,
              "Successfully renamed the directory from old_path={} to new_path={}", Text(old_path),
              Text(new_path));
    return true;
}

void IterateDirEntries(const fs::path& path, const DirEntryCallable& callback,
                       DirEntryFilter filter) {
    IterateDir(path, callback, filter, false, "IterateDirEntries");
}

void IterateDirEntriesRecursively(const fs::path& path, const DirEntryCallable& callback,
                                  DirEntryFilter filter) {
    IterateDir(path, callback, filter, true, "IterateDirEntriesRecursively");
}

std::shared_ptr<IOFile> FileOpen(const fs::path& path, FileAccessMode mode, FileType type,
                                 FileShareFlag flag) {
    if (!ValidOrLogged(path, __func__)) {
        return nullptr;
    }
    // A missing path is let through, because Write and the append modes create the file.
    // Directories and devices are stopped before fopen sees them.
    if (Exists(path) && !IsFile(path)) {
        LOG_ERROR(Common_Filesystem,
                  "Filesystem object at path={} exists and is not a regular file", Text(path));
        return nullptr;
    }
    // The IOFile constructor does the opening and logs the system's reason; the message below adds
    // mode, type and flag. The stream is closed when the last shared owner goes.
    auto io_file = std::make_shared<IOFile>(path, mode, type, flag);
    if (!io_file->IsOpen()) {
        LOG_ERROR(Common_Filesystem, "Failed to open the file at path={} with mode={}, type={}, flag={}",
                  Text(path), static_cast<u32>(mode), static_cast<u32>(type),
                  static_cast<u32>(flag));
        return nullptr;
    }
    LOG_DEBUG(Common_Filesystem,
              "Successfully opened the file at path={} with mode={}, type={}, flag={}", Text(path),
              static_cast<u32>(mode), static_cast<u32>(type), static_cast<u32>(flag));
    return io_file;
}

// Follows links, so a dangling one counts as absent. The error itself is dropped: a path that
// cannot be looked up, for lack of access to a parent folder for example, also gives false.
bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::status(path, ec));
}

// True for a link to a regular file as well; a missing path or an error gives false.
bool IsFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::status(path, ec));
}

bool IsDir(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::status(path, ec));
}

fs::path GetCurrentDir() {
    std::error_code ec;
    fs::path current = fs::current_path(ec);
    if (ec) {
        LOG_ERROR(Common_Filesystem, "Failed to get the current path, ec_message={}", ec.message());
        // An empty path signals failure, and joining a name to it gives a relative path.
        return {};
    }
    return current;
}

// Acts on the whole process: relative paths given to the other functions resolve against the new
// directory afterwards.
bool SetCurrentDir(const fs::path& path) {
    std::error_code ec;
    fs::current_path(path, ec);
    if (ec) {
        LOG_ERROR(Common_Filesystem, "Failed to set the current path to path={}, ec_message={}",
                  Text(path), ec.message());
        return false;
    }
    return true;
}

fs::file_type GetEntryType(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // status sets `ec` for a plain missing path too, so that is logged as an error, and other
    // failures are folded into the same not_found result.
    if (ec) {
        LOG_ERROR(Common_Filesystem, "Failed to retrieve the entry type of path={}, ec_message={}",
                  Text(path), ec.message());
        return fs::file_type::not_found;
    }
    return status.type();
}

// A result of 0 stands for an empty file or a failed query; only the log tells them apart.
u64 GetSize(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) {
        LOG_ERROR(Common_Filesystem, "Failed to retrieve the file size of path={}, ec_message={}",
                  Text(path), ec.message());
        return 0;
    }
    return size;
}

u64 GetFreeSpaceSize(const fs::path& path) {
    std::error_code ec;
    const fs::space_info info = fs::space(path, ec);
    if (ec) {
        LOG_ERROR(Common_Filesystem,
                  "Failed to retrieve the available free space of path={}, ec_message={}",
                  Text(path), ec.message());
        return 0;
    }
    // `free` also counts space reserved for privileged processes, so it can exceed what an
    // ordinary process may use.
    return info.free;
}

u64 GetTotalSpaceSize(const fs::path& path) {
    std::error_code ec;
    const fs::space_info info = fs::space(path, ec);
    if (ec) {
        LOG_ERROR(Common_Filesystem,
                  "Failed to retrieve the total capacity of path={}, ec_message={}", Text(path),
                  ec.message());
        return 0;
    }
    return info.capacity;
}

namespace {

// Returns the number of bytes taken, which a caller can compare with string.size(). If the open
// fails, the handle stays closed, WriteString gives 0, and IOFile has logged the reason.
std::size_t WriteWholeFile(const fs::path& path, FileAccessMode mode, FileType type,
                           std::string_view string) {
    if (Exists(path) && !IsFile(path)) {
        return 0;
    }
    IOFile io_file{path, mode, type, FileShareFlag::ShareReadOnly};
    const std::size_t written = io_file.WriteString(string);
    // Closing writes out what is still buffered; an error at this point is logged by IOFile and
    // does not change the count.
    io_file.Close();
    return written;
}

} // namespace

// An empty string still creates or empties the file, because opening in Write mode does that.
std::size_t WriteStringToFile(const fs::path& path, FileType type, std::string_view string) {
    return WriteWholeFile(path, FileAccessMode::Write, type, string);
}

// Creates the file if it is missing; otherwise the old content stays and the bytes go after it.
std::size_t AppendStringToFile(const fs::path& path, FileType type, std::string_view string) {
    return WriteWholeFile(path, FileAccessMode::Append, type, string);
}

std::string ReadStringFromFile(const fs::path& path, FileType type) {
    if (!IsFile(path)) {
        return {};
    }
    IOFile io_file{path, FileAccessMode::Read, type, FileShareFlag::ShareReadOnly};
    // The size at this moment sets how much to ask for, and ReadString trims the result if fewer
    // bytes arrive. A failed open gives size 0 and so an empty string.
    std::string content = io_file.ReadString(static_cast<std::size_t>(io_file.GetSize()));
    io_file.Close();
    return content;
}

} // namespace Common::FS
