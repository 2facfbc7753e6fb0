// One open save file: positional reads and writes on its host file, with
// every growth kept within the save's space.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "services/fs/save_tree.h"
#include "platform/posix.h"

namespace rt::fs {

// OpenFile's mode: write (2) or append (4) open the host file for writing.
inline bool OpenModeWrites(uint32_t open_mode) { return (open_mode & 6) != 0; }

class SaveFile {
public:
    SaveFile(platform::File file, std::shared_ptr<const SaveTree> tree, std::string name)
        : file_(std::move(file)), tree_(std::move(tree)), name_(std::move(name)) {}

    // Bytes read (short at the end of the file); 0 when the host read fails
    // or the offset lies past any file.
    uint64_t Read(uint64_t offset, void* out, uint64_t size);
    // 0, or kResultUsableSpaceNotEnough when the file would pass the save's
    // space. A short host write stops the run.
    uint32_t Write(uint64_t offset, const void* data, uint64_t size);
    uint32_t SetSize(uint64_t size);
    void Flush() { file_.Flush(); }
    // The host's end-of-file position; 0 when the host cannot tell.
    uint64_t Size();

private:
    platform::File file_;
    std::shared_ptr<const SaveTree> tree_;
    std::string name_;
};

} // namespace rt::fs
