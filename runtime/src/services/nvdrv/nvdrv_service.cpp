/*
 * Carries guest requests from the IPC layer to device objects. Open makes a device from its path
 * and stores it under a new descriptor; Ioctl and QueryEvent look it up again through DeviceOf,
 * and Close drops the table's reference. DoIoctl serves the three ioctl variants, copying guest
 * buffers in before the device runs and out afterwards.
 */
#include "services/nvdrv/nvdrv_service.h"

#include <map>

#include "ipc/service.h"
#include "rt.h"
#include "services/nvdrv/nvhost_ctrl.h"
#include "services/nvdrv/nvhost_ctrl_gpu.h"
#include "services/nvdrv/nvhost_as_gpu.h"
#include "services/nvdrv/nvhost_gpu.h"
#include "services/nvdrv/nvmap.h"

namespace rt::nvdrv {
namespace {

// Descriptors count from 1 and are never reused. Used under the global lock.
// Never destroyed: a device's destructor reaches the emulated GPU, which is
// not there any more once static destruction starts.
struct Descriptors {
    std::map<int32_t, std::shared_ptr<Device>> open;
    int32_t next = 1;
};

// Allocated once on first use, and deliberately left without a matching delete.
Descriptors& Fds() {
    static Descriptors* const fds = new Descriptors;
    return *fds;
}

// The device is made before a number is taken. The reply holds the descriptor first and the status
// second.
void Open(IpcContext& c) {
    const std::string path = c.ReadInString(0);
    std::shared_ptr<Device> device = MakeDevice(path);
    const int32_t fd = Fds().next++;
    Fds().open[fd] = std::move(device);
    Log("nv   Open(\"%s\") -> fd %d", path.c_str(), fd);
    c.Push<int32_t>(fd);
    c.Push<uint32_t>(kSuccess);
}

// The variant decides which second buffer exists: inline input for 2, inline output for 3.
void DoIoctl(IpcContext& c, int variant) {
    const auto fd = c.Pop<int32_t>();
    const IoctlCommand command{c.Pop<uint32_t>()};
    // The reference keeps the device alive through a call that releases the
    // global lock, should the guest close the descriptor meanwhile.
    const std::shared_ptr<Device> device = DeviceOf(fd);
    if (device == nullptr) Fatal("nvdrv Ioctl on unknown fd %d", fd);
    IoctlBufs bufs;
    bufs.input = c.ReadIn(0);
    if (variant == 2) bufs.inline_input = c.ReadIn(1);
    // The outputs take the size of the guest's buffers and start zeroed, so whatever a device
    // leaves unwritten reaches the guest as zero.
    bufs.output.resize(c.Out(0).size);
    if (variant == 3) bufs.inline_output.resize(c.Out(1).size);
    NvResult result;
    switch (variant) {
    case 1: result = device->Ioctl1(command.Code(), bufs); break;
    case 2: result = device->Ioctl2(command.Code(), bufs); break;
    default: result = device->Ioctl3(command.Code(), bufs); break;
    }
    if (result != kSuccess) {
        Log("nv   %s ioctl%d 0x%08x -> NvResult 0x%x", device->name.c_str(), variant, command.raw, result);
    }
    // Bit 31 of the command word alone decides the copy back, so the buffers are also written when
    // the device answers an error.
    if (command.ReturnsData()) {
        if (!bufs.output.empty()) c.WriteOut(0, bufs.output.data(), bufs.output.size());
        if (!bufs.inline_output.empty()) c.WriteOut(1, bufs.inline_output.data(), bufs.inline_output.size());
    }
    c.Push<uint32_t>(result);
}

// An unknown descriptor is accepted too. The device itself lives on until the last reference goes,
// such as one held by an ioctl still running.
void Close(IpcContext& c) {
    Fds().open.erase(c.Pop<int32_t>());
    c.Push<uint32_t>(kSuccess);
}

void QueryEvent(IpcContext& c) {
    const auto fd = c.Pop<int32_t>();
    const auto event_id = c.Pop<uint32_t>();
    const std::shared_ptr<Device> device = DeviceOf(fd);
    if (device == nullptr) Fatal("nvdrv QueryEvent on unknown fd %d", fd);
    std::shared_ptr<KEvent> event = device->QueryEvent(event_id);
    Log("nv   QueryEvent(%s, %u)", device->name.c_str(), event_id);
    // The guest gets a handle of its own, while the device may keep its reference to the same
    // event.
    c.out_copy_handles.push_back(g_handles.Add(std::move(event)));
    c.Push<uint32_t>(kSuccess);
}

class NvDrv : public Service {
public:
    explicit NvDrv(const std::string& port) : Service(port) {
        Register(0, "Open", Open);
        Register(1, "Ioctl", [](IpcContext& c) { DoIoctl(c, 1); });
        Register(2, "Close", Close);
        Stub(3, "Initialize", 4);
        Register(4, "QueryEvent", QueryEvent);
        Stub(8, "SetClientPID", 4);
        Register(11, "Ioctl2", [](IpcContext& c) { DoIoctl(c, 2); });
        Register(12, "Ioctl3", [](IpcContext& c) { DoIoctl(c, 3); });
        Stub(13, "SetGraphicsFirmwareMemoryMarginEnabled", 0);
    }
};

// Runs during static initialisation, so the four ports are registered without a call from
// elsewhere. Each factory captures its own copy of the port name.
const bool registered = [] {
    for (const char* port : {"nvdrv", "nvdrv:a", "nvdrv:s", "nvdrv:t"}) {
        const std::string name = port;
        RegisterServiceFactory(name, [name] { return std::make_shared<NvDrv>(name); });
    }
    return true;
}();

} // namespace

// Returns a reference of the caller's own, which stays valid after the descriptor is closed.
std::shared_ptr<Device> DeviceOf(int32_t fd) {
    const auto found = Fds().open.find(fd);
    return found == Fds().open.end() ? nullptr : found->second;
}

std::shared_ptr<Device> MakeDevice(const std::string& path) {
    if (path == "/dev/nvmap") return std::make_shared<NvMapDevice>(path);
    if (path == "/dev/nvhost-ctrl") return std::make_shared<NvHostCtrl>(path);
    if (path == "/dev/nvhost-ctrl-gpu") return std::make_shared<NvHostCtrlGpu>(path);
    if (path == "/dev/nvhost-gpu") return std::make_shared<NvHostGpu>(path);
    if (path == "/dev/nvhost-as-gpu") return std::make_shared<NvHostAsGpu>(path);
    Fatal("nvdrv Open(\"%s\"): device not implemented", path.c_str());
}

} // namespace rt::nvdrv
