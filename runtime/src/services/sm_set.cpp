// The service manager "sm:", the game's door to every other service, and
// the system-settings service "set:sys" with its firmware version record.
#include <array>
#include <cstring>

#include "hle/load.h"
#include "ipc/npdm.h"
#include "rt.h"
#include "ipc/service.h"
#include "kernel/svc.h"
#include "kernel/threads.h"

namespace rt {
namespace {

// The service manager's result codes (module 21).
constexpr uint32_t kNoImplementation = 0xE15; // description 7
constexpr uint32_t kNotAllowed = 0x1015;      // description 8

// A service name packed into a u64: its bytes from the lowest up to the
// first zero byte, at most eight.
std::string ServiceName(uint64_t packed) {
    std::string name;
    for (int i = 0; i < 8; ++i) {
        const char c = static_cast<char>((packed >> (8 * i)) & 0xff);
        if (c == '\0') break;
        name.push_back(c);
    }
    return name;
}

// The return address of the guest code that asked, for the request's log line.
std::string Caller() {
    const GuestContext* context = CurrentContext();
    return context ? Describe(context->x[30]) : std::string("host");
}

void GetServiceHandle(IpcContext& context) {
    const std::string name = ServiceName(context.Pop<uint64_t>());
    const std::string shown = EscapeGuestText(name);
    std::shared_ptr<Service> service;
    if (!TitleNpdm().MayAccessService(name)) {
        Log("ipc  sm: GetServiceHandle(\"%s\"): not allowed by the NPDM", shown.c_str());
        context.result = kNotAllowed;
    } else if (!(service = MakeService(name))) {
        Log("ipc  sm: GetServiceHandle(\"%s\"): no HLE implementation", shown.c_str());
        context.result = kNoImplementation;
    } else {
        Log("ipc  sm: GetServiceHandle(\"%s\") from %s", shown.c_str(), Caller().c_str());
        context.out_objects.push_back(std::move(service));
        return;
    }
    // A direct-form reply always carries the handle slot; 0 marks it empty.
    if (context.direct) context.out_move_handles.push_back(0);
}

class SmService : public Service {
public:
    SmService() : Service("sm:") {
        Stub(0, "RegisterClient", 0);
        Register(1, "GetServiceHandle", GetServiceHandle);
        Stub(4, "DetachClient", 0);
    }
};

constexpr char kPlatform[] = "NX";
constexpr char kDisplayVersion[] = "18.1.0";
constexpr char kDisplayTitle[] = "NintendoSDK Firmware for NX 18.1.0";
static_assert(sizeof kDisplayTitle - 1 == 34);

// The 256-byte firmware version record.
std::array<uint8_t, 0x100> FirmwareVersion() {
    std::array<uint8_t, 0x100> record{};
    record[0] = 18;
    record[1] = 1;
    record[2] = 0;
    std::memcpy(record.data() + 0x08, kPlatform, sizeof kPlatform - 1);
    std::memcpy(record.data() + 0x68, kDisplayVersion, sizeof kDisplayVersion - 1);
    std::memcpy(record.data() + 0x80, kDisplayTitle, sizeof kDisplayTitle - 1);
    return record;
}

void GetFirmwareVersion(IpcContext& context) {
    const auto record = FirmwareVersion();
    context.WriteOut(0, record.data(), record.size());
}

class SetSysService : public Service {
public:
    SetSysService() : Service("set:sys") {
        Register(3, "GetFirmwareVersion", GetFirmwareVersion);
        Register(4, "GetFirmwareVersion2", GetFirmwareVersion);
    }
};

const bool registered = [] {
    RegisterServiceFactory("sm:", [] { return std::make_shared<SmService>(); });
    RegisterServiceFactory("set:sys", [] { return std::make_shared<SetSysService>(); });
    return true;
}();

} // namespace
} // namespace rt
