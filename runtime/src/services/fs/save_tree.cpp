// Save-data operations on the host, each one resolved beneath the save's
// root: openat2 with RESOLVE_BENEATH for every lookup, and the last
// element handled relative to its parent folder without following it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "services/fs/save_tree.h"
#include "rt.h"

namespace rt::fs {
namespace {

// The names of a folder's entries, "." and ".." left out. Takes the
// descriptor; empty with *failed set when it cannot be listed.
std::vector<std::string> TakeListing(int folder, bool* failed) {
    std::vector<std::string> names;
    // On success the listing owns the descriptor and closedir releases it; only a failed fdopendir
    // leaves it to be closed here.
    DIR* listing = fdopendir(folder);
    if (listing == nullptr) {
        close(folder);
        *failed = true;
        return names;
    }
    while (const dirent* entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    closedir(listing);
    return names;
}

// Declared ahead because RemoveEntry and RemoveChildren call each other to work down a tree.
bool RemoveEntry(int folder, const std::string& name);

// Removes everything inside the folder (the descriptor is taken); links are
// removed themselves, never followed.
bool RemoveChildren(int folder) {
    // TakeListing closes folder, so the duplicate stays as the base for removing entries by name.
    // All names are gathered before the first removal, so the folder does not change while readdir
    // walks it.
    const int kept = dup(folder);
    bool failed = false;
    const std::vector<std::string> names = TakeListing(folder, &failed);
    bool removed = !failed && kept >= 0;
    for (const std::string& name : names) {
        // After the first failure the remaining entries are skipped; those already removed stay
        // removed.
        removed = removed && RemoveEntry(kept, name);
    }
    if (kept >= 0) {
        close(kept);
    }
    return removed;
}

bool RemoveEntry(int folder, const std::string& name) {
    struct stat info {};
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        // An entry that is already gone counts as removed.
        return errno == ENOENT;
    }
    if (!S_ISDIR(info.st_mode)) {
        return unlinkat(folder, name.c_str(), 0) == 0;
    }
    // O_NOFOLLOW makes the open fail if the name has turned into a link since fstatat.
    // RemoveChildren closes inner and must empty the folder first, because AT_REMOVEDIR takes only
    // an empty one.
    const int inner = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return inner >= 0 && RemoveChildren(inner) && unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0;
}

// Adds up file lengths through all subfolders and takes the descriptor. A file counts by its
// length, not by the disk blocks it fills, so one extended with zeros counts in full. Links and
// special files add nothing, nor does an entry that cannot be examined.
uint64_t RegularBytes(int folder) {
    const int kept = dup(folder);
    bool failed = false;
    const std::vector<std::string> names = TakeListing(folder, &failed);
    uint64_t bytes = 0;
    for (const std::string& name : names) {
        struct stat info {};
        if (kept < 0 || fstatat(kept, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISREG(info.st_mode)) {
            bytes += static_cast<uint64_t>(info.st_size);
        } else if (S_ISDIR(info.st_mode)) {
            const int inner = openat(kept, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            bytes += inner >= 0 ? RegularBytes(inner) : 0;
        }
    }
    if (kept >= 0) {
        close(kept);
    }
    return bytes;
}

// 0 or the error of a rename that never replaces; a host file system
// without that flag gets a plain rename (the caller found the destination
// free just before).
int RenameNoReplace(int from_folder, const std::string& from, int to_folder, const std::string& to) {
    if (renameat2(from_folder, from.c_str(), to_folder, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // EINVAL also comes from moving a folder into itself, such as "a" to "a/b"; the plain rename
    // then fails the same way and that error is returned.
    if (errno != EINVAL) {
        return errno;
    }
    return renameat(from_folder, from.c_str(), to_folder, to.c_str()) == 0 ? 0 : errno;
}

// Judges the mode it is given: a link's own mode yields kOther, so a caller that wants the
// target's kind must pass the target's mode.
EntryKind KindOfMode(mode_t mode) {
    if (S_ISDIR(mode)) {
        return EntryKind::kDirectory;
    }
    return S_ISREG(mode) ? EntryKind::kFile : EntryKind::kOther;
}

} // namespace

SaveTree::SaveTree(std::string root, std::string name) : root_(std::move(root)), name_(std::move(name)) {
    std::error_code error;
    // An error here does not end the constructor; the open below decides. If that fails too, the
    // message prefers this earlier error as the likelier cause.
    std::filesystem::create_directories(root_, error);
    // An O_PATH descriptor serves as a base for lookups but cannot be read, so listing the root
    // opens it again through OpenBeneath.
    root_fd_ = open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root_fd_ < 0) {
        Fatal("fs: cannot make the save folder %s: %s", root_.c_str(),
              error ? error.message().c_str() : std::strerror(errno));
    }
}

SaveTree::~SaveTree() {
    if (root_fd_ >= 0) {
        close(root_fd_);
    }
}

// Only joins text and resolves nothing, so the operations here use it for messages and reach the
// files through OpenBeneath.
std::string SaveTree::HostPath(const std::string& relative) const {
    return relative.empty() ? root_ : root_ + "/" + relative;
}

// Returns a descriptor the caller must close, or a negative value with errno set. The kernel
// enforces the boundary during the walk itself, so a link swapped in meanwhile cannot lead
// outside.
int SaveTree::OpenBeneath(const std::string& relative, uint64_t flags) const {
    open_how how{};
    how.flags = flags | O_CLOEXEC;
    // openat2 rejects a nonzero mode when the flags create nothing.
    how.mode = (flags & O_CREAT) != 0 ? 0644 : 0;
    // A step out of the root, by an absolute path, ".." or a link, fails with EXDEV, which Kind
    // reports.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const char* path = relative.empty() ? "." : relative.c_str();
    long descriptor = -1;
    do { // a rename elsewhere in the tree during the walk asks for a retry
        descriptor = syscall(SYS_openat2, root_fd_, path, &how, sizeof(how));
    } while (descriptor < 0 && errno == EAGAIN);
    return static_cast<int>(descriptor);
}

// Splits "a/b/c" into parent "a/b" and leaf "c"; a plain "c" has the root as its parent. Links in
// the parent part are followed beneath the root, while the leaf is not looked up, leaving callers
// to act on the entry itself.
int SaveTree::OpenParent(const std::string& relative, std::string& leaf) const {
    const size_t slash = relative.rfind('/');
    leaf = slash == std::string::npos ? relative : relative.substr(slash + 1);
    const std::string parent = slash == std::string::npos ? "" : relative.substr(0, slash);
    return OpenBeneath(parent, O_PATH | O_DIRECTORY);
}

void SaveTree::Refused(const char* what, const std::string& relative, int error) const {
    Fatal("%s: cannot %s %s: %s", name_.c_str(), what, HostPath(relative).c_str(), std::strerror(error));
}

EntryKind SaveTree::Kind(const std::string& relative) const {
    // Without O_NOFOLLOW a final link is followed, so a link to a file inside the save has kind
    // kFile.
    const int descriptor = OpenBeneath(relative, O_PATH);
    if (descriptor >= 0) {
        struct stat info {};
        const bool known = fstat(descriptor, &info) == 0;
        close(descriptor);
        return known ? KindOfMode(info.st_mode) : EntryKind::kOther;
    }
    const int error = errno;
    // ENOENT can mean a missing name or a link with a missing target. Looking at the leaf without
    // following it tells the two apart.
    if (error == ENOENT || error == ENOTDIR) {
        // A dangling link is still an entry of the folder.
        std::string leaf;
        const int parent = OpenParent(relative, leaf);
        struct stat info {};
        const bool present = parent >= 0 && fstatat(parent, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        if (parent >= 0) {
            close(parent);
        }
        return present ? EntryKind::kOther : EntryKind::kMissing;
    }
    Log("fs: %s is out of reach of %s: %s", HostPath(relative).c_str(), name_.c_str(),
        error == EXDEV ? "a link leads outside the save folder" : std::strerror(error));
    // As kOther the name counts as taken for creating and renaming onto, yet matches neither the
    // file nor the folder operations.
    return EntryKind::kOther;
}

uint32_t SaveTree::CreateFile(const std::string& relative, uint64_t size) {
    if (Kind(relative) != EntryKind::kMissing) {
        return kResultPathAlreadyExists;
    }
    std::string leaf;
    const int parent = OpenParent(relative, leaf);
    if (parent < 0) {
        return kResultPathNotFound;
    }
    // A new file starts from 0 bytes, so its whole size must fit beside the other files.
    if (!MayGrow(0, size)) {
        close(parent);
        return kResultUsableSpaceNotEnough;
    }
    // O_EXCL fails if anything, even a link, took the name after Kind looked, and gives the same
    // result as the first check.
    const int file = openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // Saved before close, which may change errno.
    const int error = errno;
    close(parent);
    if (file < 0 && error == EEXIST) {
        return kResultPathAlreadyExists;
    }
    // Sets the length at once; the new bytes read as zeros.
    const bool sized = file >= 0 && ftruncate(file, static_cast<off_t>(size)) == 0;
    if (file >= 0) {
        close(file);
    }
    if (!sized) {
        Fatal("%s: cannot create %s", name_.c_str(), HostPath(relative).c_str());
    }
    return 0;
}

// Kind looks through links, but the callback receives the leaf itself: deleting a link to a file
// removes the link and leaves its target.
uint32_t SaveTree::Remove(const std::string& relative, EntryKind kind, const char* what,
                          bool (*remove)(int parent, const std::string& leaf)) {
    if (Kind(relative) != kind) {
        return kResultPathNotFound;
    }
    std::string leaf;
    const int parent = relative.empty() ? -1 : OpenParent(relative, leaf);
    // The root itself is never removed: it is the save.
    const bool removed = parent >= 0 && remove(parent, leaf);
    // The root case makes no removal call, so errno would say nothing about it; EBUSY is reported
    // instead.
    const int error = relative.empty() ? EBUSY : errno;
    if (parent >= 0) {
        close(parent);
    }
    if (!removed) {
        Refused(what, relative, error);
    }
    return 0;
}

uint32_t SaveTree::DeleteFile(const std::string& relative) {
    return Remove(relative, EntryKind::kFile, "delete",
                  [](int parent, const std::string& leaf) { return unlinkat(parent, leaf.c_str(), 0) == 0; });
}

// Takes only an empty folder: with entries left, unlinkat fails and Remove stops the run through
// Refused.
uint32_t SaveTree::DeleteDirectory(const std::string& relative) {
    return Remove(relative, EntryKind::kDirectory, "delete directory", [](int parent, const std::string& leaf) {
        return unlinkat(parent, leaf.c_str(), AT_REMOVEDIR) == 0;
    });
}

uint32_t SaveTree::DeleteDirectoryRecursively(const std::string& relative) {
    return Remove(relative, EntryKind::kDirectory, "delete directory", RemoveEntry);
}

uint32_t SaveTree::CreateDirectory(const std::string& relative) {
    if (Kind(relative) != EntryKind::kMissing) {
        return kResultPathAlreadyExists;
    }
    std::string leaf;
    const int parent = OpenParent(relative, leaf);
    // Only the last element is created; a missing parent folder is not made on the way.
    if (parent < 0) {
        return kResultPathNotFound;
    }
    const int made = mkdirat(parent, leaf.c_str(), 0755);
    const int error = errno;
    close(parent);
    if (made != 0) {
        if (error == EEXIST) {
            return kResultPathAlreadyExists;
        }
        Refused("create directory", relative, error);
    }
    return 0;
}

// Empties the folder but keeps it, so unlike the deletes it accepts the root and then clears the
// whole save.
uint32_t SaveTree::CleanDirectoryRecursively(const std::string& relative) {
    if (Kind(relative) != EntryKind::kDirectory) {
        return kResultPathNotFound;
    }
    const int folder = OpenBeneath(relative, O_RDONLY | O_DIRECTORY);
    if (folder < 0 || !RemoveChildren(folder)) {
        Refused("clean directory", relative, errno);
    }
    return 0;
}

uint32_t SaveTree::Rename(const std::string& from, const std::string& to) {
    // The source is checked first, so its absence wins over a taken destination. Renaming an
    // existing entry to its own name answers kResultPathAlreadyExists.
    if (Kind(from) == EntryKind::kMissing) {
        return kResultPathNotFound;
    }
    if (Kind(to) != EntryKind::kMissing) {
        return kResultPathAlreadyExists;
    }
    std::string from_leaf;
    std::string to_leaf;
    // The root has no parent within the save; -1 makes renaming it end as kResultPathNotFound.
    const int from_parent = from.empty() ? -1 : OpenParent(from, from_leaf);
    const int to_parent = OpenParent(to, to_leaf);
    int result = 0;
    if (from_parent < 0 || to_parent < 0) {
        result = kResultPathNotFound;
    } else if (const int error = RenameNoReplace(from_parent, from_leaf, to_parent, to_leaf); error == EEXIST) {
        result = kResultPathAlreadyExists;
    } else if (error != 0) {
        Refused("rename", from, error);
    }
    for (const int descriptor : {from_parent, to_parent}) {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
    return static_cast<uint32_t>(result);
}

uint32_t SaveTree::OpenFile(const std::string& relative, bool writable, platform::File& file) {
    if (Kind(relative) != EntryKind::kFile) {
        return kResultPathNotFound;
    }
    // A writable file is opened for reading too, since SaveFile reads and writes through the same
    // descriptor.
    const int descriptor = OpenBeneath(relative, writable ? O_RDWR : O_RDONLY);
    if (descriptor < 0) {
        Fatal("%s: cannot open %s", name_.c_str(), HostPath(relative).c_str());
    }
    // The descriptor is not closed here: it passes to file.
    file.Adopt(descriptor);
    return 0;
}

// Appends to entries without clearing them, in the order the host's readdir gives.
uint32_t SaveTree::ListDirectory(const std::string& relative, uint32_t mode,
                                 std::vector<DirectoryEntry>& entries) const {
    if (Kind(relative) != EntryKind::kDirectory) {
        return kResultPathNotFound;
    }
    const int folder = OpenBeneath(relative, O_RDONLY | O_DIRECTORY);
    DIR* listing = folder >= 0 ? fdopendir(folder) : nullptr;
    if (listing == nullptr) {
        Refused("list", relative, errno);
    }
    const std::string prefix = relative.empty() ? "" : relative + "/";
    while (const dirent* host_entry = readdir(listing)) {
        const char* name = host_entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        // The type from readdir spares a stat for folders, whose size is reported as 0 anyway.
        EntryKind kind = host_entry->d_type == DT_DIR ? EntryKind::kDirectory : EntryKind::kOther;
        struct stat info {};
        if (host_entry->d_type == DT_LNK || host_entry->d_type == DT_UNKNOWN) {
            // What the link points to, and only while that stays inside.
            const int target = OpenBeneath(prefix + name, O_PATH);
            if (target >= 0 && fstat(target, &info) == 0) {
                // Kind and size are the target's. If the link dangles or leads outside, the entry
                // stays kOther with size 0 and is listed as a file.
                kind = KindOfMode(info.st_mode);
            }
            if (target >= 0) {
                close(target);
            }
        } else if (host_entry->d_type != DT_DIR && fstatat(dirfd(listing), name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            kind = KindOfMode(info.st_mode);
        }
        const bool directory = kind == EntryKind::kDirectory;
        // Mode 1 lists folders, 2 the other entries and 3 both.
        if ((directory && (mode & 1) != 0) || (!directory && (mode & 2) != 0)) {
            entries.push_back(MakeDirectoryEntry(name, directory, static_cast<uint64_t>(info.st_size)));
        }
    }
    closedir(listing);
    return 0;
}

// Walks the whole tree on each call; no running total is kept that changes would have to update.
uint64_t SaveTree::UsedBytes() const {
    const int folder = OpenBeneath("", O_RDONLY | O_DIRECTORY);
    return folder >= 0 ? RegularBytes(folder) : 0;
}

bool SaveTree::MayGrow(uint64_t old_size, uint64_t new_size) const {
    // Shrinking or keeping the size passes without the walk, even when the save is already over
    // its limit.
    if (new_size <= old_size) {
        return true;
    }
    // Also keeps the sum below from wrapping on a huge new_size.
    if (new_size > kSaveSpaceSize) {
        return false;
    }
    const uint64_t used = UsedBytes();
    // With 0x30000000 bytes used and a file of 0x10000000, the others hold 0x20000000, so the file
    // may reach exactly 0x20000000. The min stops the subtraction from wrapping if the walk
    // counted less than old_size.
    const uint64_t others = used - std::min(used, old_size);
    return others + new_size <= kSaveSpaceSize;
}

// "/a//./b/" becomes "a/b". Only a whole ".." element stops the run; a name such as "..a" is kept.
std::string RelativeGuestPath(const std::string& service_name, const std::string& guest_path) {
    std::string relative;
    size_t start = 0;
    while (start <= guest_path.size()) {
        size_t end = guest_path.find('/', start);
        if (end == std::string::npos) {
            end = guest_path.size();
        }
        const std::string element = guest_path.substr(start, end - start);
        if (element == "..") {
            Fatal("%s: path %s leaves the file system", service_name.c_str(), guest_path.c_str());
        }
        if (!element.empty() && element != ".") {
            relative += relative.empty() ? element : "/" + element;
        }
        // When no slash is left, end is the path's size, so start passes it and the loop ends.
        start = end + 1;
    }
    return relative;
}

std::string SaveFolderName(uint64_t program_id, uint8_t save_type, uint64_t user_first, uint64_t user_second) {
    char name[64];
    // Program id 0x100, type 1, first 2 and second 3 give
    // "0000000000000100/1_00000000000000030000000000000002". The longest result is 53 characters,
    // which fits the buffer.
    std::snprintf(name, sizeof(name), "%016llx/%u_%016llx%016llx", static_cast<unsigned long long>(program_id),
                  static_cast<unsigned>(save_type), static_cast<unsigned long long>(user_second),
                  static_cast<unsigned long long>(user_first));
    return name;
}

DirectoryEntry MakeDirectoryEntry(const char* name, bool directory, uint64_t size) {
    // Zeroing first clears the reserved bytes and the rest of the name field that the guest
    // receives.
    DirectoryEntry entry{};
    std::snprintf(entry.name, sizeof(entry.name), "%s", name);
    entry.type = directory ? 0 : 1;
    entry.size = directory ? 0 : size;
    return entry;
}

} // namespace rt::fs
