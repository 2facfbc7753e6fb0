// The port "hid" and its sessions: the applet resource that hands out the
// HID block, the pad and vibration commands the game sends on start-up.
#include "services/hid/hid.h"

namespace rt::hid {
namespace {

// Also takes the program's start time, which seconds triggers count from.
const bool g_registered =
    (StartTime(), RegisterServiceFactory("hid", [] { return std::make_shared<Hid>(); }), true);

constexpr uint32_t kVibrationDeviceType = 1;
constexpr uint32_t kPositionLeft = 1;
constexpr uint32_t kPositionRight = 2;

// Takes one 32-bit handle and answers two 32-bit words, the type first and the position second;
// the game reads them in that order.
void GetVibrationDeviceInfo(IpcContext& c) {
    const auto handle = c.Pop<uint32_t>();
    c.Push<uint32_t>(kVibrationDeviceType);
    // Only bits 16 to 23 of the handle choose the side: 0x00010000 shifts down to 1 and answers
    // position 2, while 0x0000FFFF shifts down to 0 and answers position 1.
    c.Push<uint32_t>(((handle >> 16) & 0xFF) != 0 ? kPositionRight : kPositionLeft);
}

} // namespace

Hid::Hid() : Service("hid") {
    (void)g_registered;
    // Each call makes a new session object, but they all hand out the same block, because the
    // block belongs to State() and not to the session.
    Register(0, "CreateAppletResource", [](IpcContext& c) { c.out_objects.push_back(std::make_shared<AppletResource>()); });
    Stub(1, "ActivateDebugPad", 0);
    Stub(11, "ActivateTouchScreen", 0);
    Stub(21, "ActivateMouse", 0);
    Stub(31, "ActivateKeyboard", 0);
    Stub(66, "StartSixAxisSensor", 0);
    Stub(67, "StopSixAxisSensor", 0);
    Stub(68, "IsSixAxisSensorFusionEnabled", 1);
    Stub(69, "EnableSixAxisSensorFusion", 0);
    Stub(79, "SetGyroscopeZeroDriftMode", 0);
    Stub(82, "IsSixAxisSensorAtRest", 1);
    Stub(100, "SetSupportedNpadStyleSet", 0);
    // The same value WriteHandheld stores at kHandheldStyle, so this answer and the block agree;
    // change both together.
    Register(101, "GetSupportedNpadStyleSet", [](IpcContext& c) { c.Push<uint32_t>(kStyleHandheld); });
    Stub(102, "SetSupportedNpadIdType", 0);
    Stub(103, "ActivateNpad", 0);
    Stub(104, "DeactivateNpad", 0);
    Stub(109, "ActivateNpadWithRevision", 0);
    Stub(120, "SetNpadJoyHoldType", 0);
    // A fixed answer, whatever command 120 was sent before.
    Register(121, "GetNpadJoyHoldType", [](IpcContext& c) { c.Push<uint64_t>(1); });
    Register(200, "GetVibrationDeviceInfo", GetVibrationDeviceInfo);
    Stub(201, "SendVibrationValue", 0);
    Stub(202, "GetActualVibrationValue", 16);
    Register(203, "CreateActiveVibrationDeviceList",
             [](IpcContext& c) { c.out_objects.push_back(std::make_shared<ActiveVibrationDeviceList>()); });
    Stub(204, "PermitVibration", 0);
    Register(205, "IsVibrationPermitted", [](IpcContext& c) { c.Push<uint8_t>(1); });
    Stub(206, "SendVibrationValues", 0);
    Register(211, "IsVibrationDeviceMounted", [](IpcContext& c) { c.Push<uint8_t>(1); });
}

// The first request for the handle creates the block. Until then WriteHandheld returns early, so
// frames presented earlier leave no samples and do not advance the sampling number.
AppletResource::AppletResource() : Service("hid:IAppletResource") {
    Register(0, "GetSharedMemoryHandle",
             [](IpcContext& c) { c.out_copy_handles.push_back(g_handles.Add(State().SharedMemory())); });
}

ActiveVibrationDeviceList::ActiveVibrationDeviceList() : Service("hid:IActiveVibrationDeviceList") {
    Stub(0, "ActivateVibrationDevice", 0);
}

} // namespace rt::hid
