// A save's file system and its file and directory sessions. Each command's
// host work runs in RunHostCall (without the kernel lock by default); the
// request's result and outputs are written after it, with the lock held.
#include <algorithm>

#include "services/fs/host_call.h"
#include "services/fs/services.h"
#include "memory/memory.h"
#include "rt.h"

namespace rt::fs {
namespace {

// The payload of a file Read or Write ends with the size field at 16.
constexpr size_t kFileRequestSize = 24;

// "a/b.dat" gives "b.dat"; a path without a slash comes back whole.
std::string LastComponent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Registers the session's commands over one shared SaveTree. The Service base is constructed
// first, so its name is already set when the tree takes it.
HostFileSystem::HostFileSystem(const std::string& root, const std::string& label)
    : Service("fsp:IFileSystem(" + label + ")"), tree_(std::make_shared<SaveTree>(root, name)) {
    Register(0, "CreateFile", [this](IpcContext& c) { CreateFile(c); });
    RegisterTreeCall(1, "DeleteFile", "delete", &SaveTree::DeleteFile);
    RegisterTreeCall(2, "CreateDirectory", "create directory", &SaveTree::CreateDirectory);
    RegisterTreeCall(3, "DeleteDirectory", "delete directory", &SaveTree::DeleteDirectory);
    RegisterTreeCall(4, "DeleteDirectoryRecursively", "delete directory", &SaveTree::DeleteDirectoryRecursively);
    // Both rename commands share one handler, which does not look at whether the path is a file or
    // a directory.
    Register(5, "RenameFile", [this](IpcContext& c) { Rename(c); });
    Register(6, "RenameDirectory", [this](IpcContext& c) { Rename(c); });
    Register(7, "GetEntryType", [this](IpcContext& c) { GetEntryType(c); });
    Register(8, "OpenFile", [this](IpcContext& c) { OpenFile(c); });
    Register(9, "OpenDirectory", [this](IpcContext& c) { OpenDirectory(c); });
    Stub(10, "Commit", 0);
    // Free and total space report the same constant, so the free figure does not fall as the save
    // grows.
    Register(11, "GetFreeSpaceSize", [](IpcContext& c) { c.Push<uint64_t>(kSaveSpaceSize); });
    Register(12, "GetTotalSpaceSize", [](IpcContext& c) { c.Push<uint64_t>(kSaveSpaceSize); });
    RegisterTreeCall(13, "CleanDirectoryRecursively", "clean directory", &SaveTree::CleanDirectoryRecursively);
    Register(14, "GetFileTimeStampRaw", [this](IpcContext& c) { GetFileTimeStampRaw(c); });
}

// Reads a path from the request's input buffer and makes it relative to the save. Handlers call it
// before RunHostCall, so the guest's string is fetched while the kernel lock is still held and the
// operation works on its own copy.
std::string HostFileSystem::Host(IpcContext& context, uint64_t buffer_index) const {
    return RelativeGuestPath(name, context.ReadInString(buffer_index));
}

// Registers a command that takes one path and returns only a result code, with the SaveTree method
// to run given as a member pointer. The lambda keeps the pointer what, not a copy of its text, so
// callers must pass a string that outlives the session, such as a literal.
void HostFileSystem::RegisterTreeCall(uint32_t id, const char* command_name, const char* what,
                                      uint32_t (SaveTree::*call)(const std::string&)) {
    Register(id, command_name, [this, what, call](IpcContext& c) {
        const std::string path = Host(c, 0);
        uint32_t result = 0;
        // get() is needed because shared_ptr has no ->* operator.
        RunHostCall(what, name, [&] { result = (tree_.get()->*call)(path); });
        c.result = result;
    });
}

void HostFileSystem::CreateFile(IpcContext& c) {
    // Popped only to step past the first word; the size comes after it.
    c.Pop<uint32_t>();
    const auto size = c.Pop<uint64_t>();
    const std::string path = Host(c, 0);
    uint32_t result = 0;
    RunHostCall("create", name, [&] { result = tree_->CreateFile(path, size); });
    c.result = result;
}

// Input buffer 0 holds the old path and buffer 1 the new one.
void HostFileSystem::Rename(IpcContext& c) {
    const std::string from = Host(c, 0);
    const std::string to = Host(c, 1);
    uint32_t result = 0;
    RunHostCall("rename", name, [&] { result = tree_->Rename(from, to); });
    c.result = result;
}

void HostFileSystem::GetEntryType(IpcContext& c) {
    const std::string path = Host(c, 0);
    EntryKind kind = EntryKind::kMissing;
    RunHostCall("entry type", name, [&] { kind = tree_->Kind(path); });
    if (kind == EntryKind::kMissing) {
        c.result = kResultPathNotFound;
        return;
    }
    // The game's codes are 0 for a directory and 1 for a file.
    c.Push<uint32_t>(kind == EntryKind::kDirectory ? 0 : 1);
}

// Opens the host file without the lock by default, then wraps it in a session. On failure the
// result code is set and no object is added. The new session shares ownership of the tree, so it
// stays usable after this file system session is closed.
void HostFileSystem::OpenFile(IpcContext& c) {
    const auto mode = c.Pop<uint32_t>();
    const std::string path = Host(c, 0);
    platform::File file;
    uint32_t result = 0;
    RunHostCall("open", name, [&] { result = tree_->OpenFile(path, OpenModeWrites(mode), file); });
    if (result != 0) {
        c.result = result;
        return;
    }
    const std::string file_name = LastComponent(tree_->HostPath(path));
    c.out_objects.push_back(std::make_shared<HostFile>(std::move(file), tree_, file_name));
}

// The whole listing is taken here, so the directory session serves a snapshot: entries created or
// deleted later do not show up in it.
void HostFileSystem::OpenDirectory(IpcContext& c) {
    const auto mode = c.Pop<uint32_t>();
    const std::string path = Host(c, 0);
    std::vector<DirectoryEntry> entries;
    uint32_t result = 0;
    RunHostCall("open directory", name, [&] { result = tree_->ListDirectory(path, mode, entries); });
    if (result != 0) {
        c.result = result;
        return;
    }
    c.out_objects.push_back(std::make_shared<HostDirectory>(std::move(entries)));
}

void HostFileSystem::GetFileTimeStampRaw(IpcContext& c) {
    const std::string path = Host(c, 0);
    EntryKind kind = EntryKind::kMissing;
    RunHostCall("time stamp", name, [&] { kind = tree_->Kind(path); });
    if (kind == EntryKind::kMissing) {
        c.result = kResultPathNotFound;
        return;
    }
    // An existing path gets 32 zero bytes, so the game receives a full-sized reply that carries no
    // times.
    const uint8_t no_time_stamps[32] = {};
    c.PushBytes(no_time_stamps, sizeof(no_time_stamps));
}

HostFile::HostFile(platform::File file, std::shared_ptr<const SaveTree> tree, const std::string& file_name)
    : Service("fsp:IFile(" + file_name + ")"), file_(std::move(file), std::move(tree), name) {
    Register(0, "Read", [this](IpcContext& c) { Read(c); });
    Register(1, "Write", [this](IpcContext& c) { Write(c); });
    Register(2, "Flush", [this](IpcContext&) { RunHostCall("flush", name, [&] { file_.Flush(); }); });
    Register(3, "SetSize", [this](IpcContext& c) {
        const auto size = c.Pop<uint64_t>();
        uint32_t result = 0;
        RunHostCall("resize", name, [&] { result = file_.SetSize(size); });
        c.result = result;
    });
    Register(4, "GetSize", [this](IpcContext& c) { c.Push<uint64_t>(file_.Size()); });
}

// Reads from the file straight into the game's buffer and reports the number of bytes got, which
// may be less than asked for.
void HostFile::Read(IpcContext& c) {
    c.Pop<uint32_t>();
    const auto offset = c.Pop<uint64_t>();
    const auto size = c.Pop<uint64_t>();
    const IpcBuffer out = c.Out(0);
    // A payload too short to hold the size field counts as a request for nothing. Otherwise the
    // size is cut to the game's buffer: 4096 asked for with a 1024-byte buffer reads at most 1024.
    const uint64_t wanted = c.in.size() < kFileRequestSize ? 0 : std::min(size, out.size);
    uint64_t got = 0;
    if (wanted != 0) {
        // The guest address is turned into a host pointer before RunHostCall, while the lock is
        // held; the operation itself uses only that pointer.
        uint8_t* destination = g_mem.Access(out.address, wanted, kWrite);
        RunHostCall("read", name, [&] { got = file_.Read(offset, destination, wanted); });
    }
    c.Push<uint64_t>(got);
}

// Mirrors Read: the size is cut to the input buffer, and the source pointer is resolved before the
// lock is let go.
void HostFile::Write(IpcContext& c) {
    c.Pop<uint32_t>();
    const auto offset = c.Pop<uint64_t>();
    const auto size = c.Pop<uint64_t>();
    const IpcBuffer in = c.In(0);
    const uint64_t wanted = c.in.size() < kFileRequestSize ? 0 : std::min(size, in.size);
    // Nothing to write leaves the result untouched and does not reach the file.
    if (wanted == 0) {
        return;
    }
    const uint8_t* source = g_mem.Access(in.address, wanted, kRead);
    uint32_t result = 0;
    RunHostCall("write", name, [&] { result = file_.Write(offset, source, wanted); });
    c.result = result;
}

// Hands out the listing in pieces as raw DirectoryEntry structures, so that type's memory layout
// is what the game sees. read_index_ remembers how far earlier reads came.
HostDirectory::HostDirectory(std::vector<DirectoryEntry> entries)
    : Service("fsp:IDirectory"), entries_(std::move(entries)) {
    Register(0, "Read", [this](IpcContext& c) {
        const uint64_t capacity = c.Out(0).size / sizeof(DirectoryEntry);
        // count never passes what is left, so read_index_ stays within the list and the
        // subtraction cannot wrap. Ten entries read with room for four give 4, 4, 2 and then 0,
        // which tells the game the end.
        const uint64_t count = std::min<uint64_t>(capacity, entries_.size() - read_index_);
        if (count != 0) {
            c.WriteOut(0, entries_.data() + read_index_, count * sizeof(DirectoryEntry));
            read_index_ += count;
        }
        c.Push<uint64_t>(count);
    });
    // Reports the full length of the listing, however much has been read.
    Register(1, "GetEntryCount", [this](IpcContext& c) { c.Push<uint64_t>(entries_.size()); });
}

} // namespace rt::fs
