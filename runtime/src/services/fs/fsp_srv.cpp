// The port "fsp-srv": save data mounts, the RomFS storage, the SD card.
#include <cstring>

#include "env.h"
#include "services/fs/host_call.h"
#include "services/fs/romfs.h"
#include "services/fs/services.h"
#include "ipc/npdm.h"
#include "rt.h"

namespace rt::fs {
namespace {

// The save attribute of OpenSaveDataFileSystem, read only when the payload
// holds all of it (bytes 8 to 71).
constexpr size_t kSaveAttributeEnd = 72;

// Reads a T at a byte offset of the payload, or gives zero when the payload ends before the whole
// value.
template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
    T value{};
    if (offset + sizeof(T) <= bytes.size()) {
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
    }
    return value;
}

// The comma expression registers the factory during static initialisation and leaves true as the
// constant's value.
const bool g_registered = (RegisterServiceFactory("fsp-srv", [] { return std::make_shared<FspSrv>(); }), true);

} // namespace

// The fallback is a relative path, so it resolves against the process's working directory.
std::string SaveRoot() {
    const std::string root = env::Text("RT_SAVE_DIR");
    return root.empty() ? "save" : root;
}

FspSrv::FspSrv() : Service("fsp-srv") {
    (void)g_registered;
    Stub(1, "SetCurrentProcess", 0);
    Register(18, "OpenSdCardFileSystem",
             [](IpcContext& c) { c.out_objects.push_back(std::make_shared<SdCardFileSystem>()); });
    Register(51, "OpenSaveDataFileSystem", [this](IpcContext& c) { OpenSaveData(c); });
    Register(53, "OpenReadOnlySaveDataFileSystem", [this](IpcContext& c) { OpenSaveData(c); });
    Register(200, "OpenDataStorageByCurrentProcess", [](IpcContext& c) {
        // Called for its side effect: the image is built, or the run stopped, when the storage is
        // opened and not at its first read.
        TheRomFs();
        c.out_objects.push_back(std::make_shared<RomFsStorage>());
    });
    Register(1005, "GetGlobalAccessLogMode", [](IpcContext& c) { c.Push<uint32_t>(0); });
}

// Mounts the host folder for the requested save and hands the game a file system session over it.
// The read-only command comes here too and gets the same kind of session. The folder's name
// depends on the program id, type and user; space and index only go to the log.
void FspSrv::OpenSaveData(IpcContext& c) {
    const auto space = At<uint8_t>(c.in, 0);
    uint64_t program_id = 0;
    uint64_t user_first = 0;
    uint64_t user_second = 0;
    uint8_t type = 0;
    uint16_t index = 0;
    if (c.in.size() >= kSaveAttributeEnd) {
        program_id = At<uint64_t>(c.in, 8);
        user_first = At<uint64_t>(c.in, 16);
        user_second = At<uint64_t>(c.in, 24);
        type = At<uint8_t>(c.in, 40);
        index = At<uint16_t>(c.in, 42);
    }
    // Zero covers both a payload too short for the attribute and a game that leaves the field
    // zero: each means the running title's own save.
    if (program_id == 0) {
        program_id = TitleNpdm().program_id;
    }
    const std::string path = SaveRoot() + "/" + SaveFolderName(program_id, type, user_first, user_second);
    Log("fs   save data (space %u, index %u) -> %s", space, index, path.c_str());
    std::shared_ptr<HostFileSystem> mounted;
    // Building the file system does the host work, so it runs inside the call; the session is
    // added to the outputs only after the call has returned.
    RunHostCall("mount", path, [&] { mounted = std::make_shared<HostFileSystem>(path, "save"); });
    c.out_objects.push_back(std::move(mounted));
}

} // namespace rt::fs
