// The file-system service "fsp-srv" and the sessions it opens: save data
// as host folders, the game's RomFS as one storage, an SD card that
// answers nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "services/fs/io_stats.h"
#include "services/fs/save_file.h"
#include "services/fs/save_tree.h"
#include "ipc/service.h"

namespace rt::fs {

class FspSrv : public Service {
public:
    FspSrv();

private:
    void OpenSaveData(IpcContext& context);
};

class SdCardFileSystem : public Service {
public:
    SdCardFileSystem() : Service("fsp:IFileSystem(sdmc)") {}
};

class HostFileSystem : public Service {
public:
    // Makes the root folder with its missing parents.
    HostFileSystem(const std::string& root, const std::string& label);

    // The path in input buffer buffer_index, relative to the root.
    std::string Host(IpcContext& context, uint64_t buffer_index) const;

private:
    // One command whose whole host work is one SaveTree call answering a
    // result code.
    void RegisterTreeCall(uint32_t id, const char* command_name, const char* what,
                          uint32_t (SaveTree::*call)(const std::string&));
    void CreateFile(IpcContext& context);
    void Rename(IpcContext& context);
    void GetEntryType(IpcContext& context);
    void OpenFile(IpcContext& context);
    void OpenDirectory(IpcContext& context);
    void GetFileTimeStampRaw(IpcContext& context);

    std::shared_ptr<SaveTree> tree_;
};

class HostFile : public Service {
public:
    HostFile(platform::File file, std::shared_ptr<const SaveTree> tree, const std::string& file_name);

private:
    void Read(IpcContext& context);
    void Write(IpcContext& context);

    SaveFile file_;
};

class HostDirectory : public Service {
public:
    explicit HostDirectory(std::vector<DirectoryEntry> entries);

private:
    std::vector<DirectoryEntry> entries_;
    uint64_t read_index_ = 0;
};

class RomFsStorage : public Service {
public:
    RomFsStorage();

private:
    void Read(IpcContext& context);
};

// The save root: RT_SAVE_DIR when set and not empty, else "save".
std::string SaveRoot();

} // namespace rt::fs
