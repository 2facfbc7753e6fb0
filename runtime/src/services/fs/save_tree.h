// Save data as a folder tree on the host. Every guest path is resolved
// beneath the save's root folder: symbolic links inside the save are
// followed only while they stay inside it, so no guest request reads,
// writes or removes anything outside the folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix.h"

namespace rt::fs {

// The console's file-system results (module 2).
inline constexpr uint32_t kResultPathNotFound = 0x202;
inline constexpr uint32_t kResultPathAlreadyExists = 0x402;
inline constexpr uint32_t kResultUsableSpaceNotEnough = 0x3C02;

// What GetFreeSpaceSize and GetTotalSpaceSize answer, and the bound on the
// bytes of one save's files.
inline constexpr uint64_t kSaveSpaceSize = 0x40000000;

// The guest path as a path relative to the file system's root ("" for the
// root): empty, "/" and "." elements are dropped; a ".." element stops the
// run with "<service>: path <path> leaves the file system".
std::string RelativeGuestPath(const std::string& service_name, const std::string& guest_path);

// "%016llx/%u_%016llx%016llx": program id, save type, then the user id's
// second and first eight bytes.
std::string SaveFolderName(uint64_t program_id, uint8_t save_type, uint64_t user_first, uint64_t user_second);

// One entry of a directory listing as the guest receives it.
struct DirectoryEntry {
    char name[0x301];
    uint8_t reserved0[3];
    uint8_t type; // 0 directory, 1 file
    uint8_t reserved1[3];
    uint64_t size;
};
static_assert(sizeof(DirectoryEntry) == 0x310);

// A zero-filled record; a name longer than 768 bytes is cut there.
DirectoryEntry MakeDirectoryEntry(const char* name, bool directory, uint64_t size);

enum class EntryKind { kMissing, kDirectory, kFile, kOther };

class SaveTree {
public:
    // Creates the root folder with its missing parents; a folder that cannot
    // be made or opened stops the run naming it. name is the owning
    // service's, for the messages.
    SaveTree(std::string root, std::string name);
    ~SaveTree();
    SaveTree(const SaveTree&) = delete;
    SaveTree& operator=(const SaveTree&) = delete;

    const std::string& Root() const { return root_; }
    std::string HostPath(const std::string& relative) const;

    // Links are followed while they stay beneath the root; a link that
    // leads out of it, or dangles, is an entry of kind kOther.
    EntryKind Kind(const std::string& relative) const;

    uint32_t CreateFile(const std::string& relative, uint64_t size);
    uint32_t DeleteFile(const std::string& relative);
    uint32_t CreateDirectory(const std::string& relative);
    uint32_t DeleteDirectory(const std::string& relative);
    uint32_t DeleteDirectoryRecursively(const std::string& relative);
    uint32_t CleanDirectoryRecursively(const std::string& relative);
    uint32_t Rename(const std::string& from, const std::string& to);
    uint32_t OpenFile(const std::string& relative, bool writable, platform::File& file);
    // Directories when mode bit 0 is set, every other entry when bit 1 is.
    uint32_t ListDirectory(const std::string& relative, uint32_t mode, std::vector<DirectoryEntry>& entries) const;

    // Whether one file may grow from old_size to new_size: the save's files
    // together stay within kSaveSpaceSize.
    bool MayGrow(uint64_t old_size, uint64_t new_size) const;
    // Bytes of the save's regular files (links not followed).
    uint64_t UsedBytes() const;

private:
    int OpenBeneath(const std::string& relative, uint64_t flags) const;
    int OpenParent(const std::string& relative, std::string& leaf) const;
    // Removes a path of the given kind with remove (given its parent folder
    // and its last element); another kind answers kResultPathNotFound.
    uint32_t Remove(const std::string& relative, EntryKind kind, const char* what,
                    bool (*remove)(int parent, const std::string& leaf));
    [[noreturn]] void Refused(const char* what, const std::string& relative, int error) const;

    std::string root_;
    std::string name_;
    int root_fd_ = -1;
};

} // namespace rt::fs
