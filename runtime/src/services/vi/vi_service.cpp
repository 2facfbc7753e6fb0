// The display service "vi:u": one display (id 1) with one layer described
// by a fixed native-window parcel, the vertical-sync event, and the relay
// that carries binder transactions to the graphic-buffer queue. Displays
// and layers are not modelled: opening and closing them keeps no state.
#include <array>
#include <atomic>
#include <cstring>
#include <string>

#include "docked.h"
#include "rt.h"
#include "ipc/service.h"
#include "kernel/threads.h"
#include "services/vi/buffer_queue.h"
#include "services/vi/vsync.h"

namespace rt::vi {
namespace {

// The one binder the game reaches: the buffer queue's producer.
constexpr int32_t kProducerBinder = 1;
constexpr uint64_t kDisplayId = 1;

// The native-window parcel OpenLayer writes: header, three data words with
// the producer's binder id, three zero words, the driver name "dispdrv"
// and a zero u64, then an objects section of one zero word.
constexpr std::array<uint32_t, 15> kNativeWindow = {
    40, 16, 4, 56,                  // data size, data offset, objects size, objects offset
    2, 1, kProducerBinder, 0, 0, 0, //
    0x70736964, 0x00767264,         // "dispdrv\0"
    0, 0,                           //
    0,                              // objects section
};

void CopyHandle(IpcContext& context, std::shared_ptr<KObject> object) {
    context.out_copy_handles.push_back(g_handles.Add(std::move(object)));
}

void TransactParcel(IpcContext& context) {
    const auto binder = context.Pop<int32_t>();
    const auto code = context.Pop<uint32_t>();
    if (binder != kProducerBinder) Fatal("binder transaction %u to unknown binder %d", code, binder);
    const std::vector<uint8_t> request = context.ReadIn(0);
    const std::vector<uint8_t> reply = Transact(Queue(), code, request);
    // The IPC trace's rule: the first 100 lines (all with RT_TRACE_SVC=1).
    static std::atomic<uint32_t> traced{0};
    if (g_trace_ipc && TraceAllowed(traced)) {
        Log("vi   binder transaction %u: request %zu bytes, reply %zu bytes (out buffer %llu)", code, request.size(),
            reply.size(), static_cast<unsigned long long>(context.Out(0).size));
    }
    context.WriteOut(0, reply.data(), reply.size());
}

class HosBinderDriverRelay : public Service {
public:
    HosBinderDriverRelay() : Service("vi:IHOSBinderDriverRelay") {
        Register(0, "TransactParcel", TransactParcel);
        Stub(1, "AdjustRefcount", 0);
        Register(2, "GetNativeHandle", [](IpcContext& c) { CopyHandle(c, Queue().buffer_available); });
        Register(3, "TransactParcelAuto", TransactParcel);
    }
};

class ApplicationDisplayService : public Service {
public:
    ApplicationDisplayService() : Service("vi:IApplicationDisplayService") {
        Register(100, "GetRelayService",
                 [](IpcContext& c) { c.out_objects.push_back(std::make_shared<HosBinderDriverRelay>()); });
        Register(1010, "OpenDisplay", [](IpcContext& c) { c.Push<uint64_t>(kDisplayId); });
        Stub(1020, "CloseDisplay", 0);
        Register(1102, "GetDisplayResolution", [](IpcContext& c) {
            c.Push<uint64_t>(ReportDocked() ? 1920 : 1280);
            c.Push<uint64_t>(ReportDocked() ? 1080 : 720);
        });
        Register(2020, "OpenLayer", [](IpcContext& c) {
            c.WriteOut(0, kNativeWindow.data(), sizeof kNativeWindow);
            c.Push<uint64_t>(sizeof kNativeWindow);
        });
        Stub(2021, "CloseLayer", 0);
        Stub(2101, "SetLayerScalingMode", 0);
        Register(5202, "GetDisplayVsyncEvent", [](IpcContext& c) { CopyHandle(c, VsyncEvent()); });
    }
};

// The proxy name: bytes 4 to 11 of the parameters, up to the first NUL.
std::string ProxyName(const std::vector<uint8_t>& parameters) {
    char name[9] = {};
    for (size_t i = 0; i < 8 && 4 + i < parameters.size(); ++i) name[i] = static_cast<char>(parameters[4 + i]);
    return name;
}

void CheckProxyName(const IpcContext& context) {
    const std::string name = ProxyName(context.in);
    if (name.empty() || name == "dispdrv") return;
    std::string payload;
    for (const uint8_t byte : context.in) payload += std::to_string(byte) + " ";
    Fatal("vi:u: display proxy \"%s\" not supported (payload %s)", name.c_str(), payload.c_str());
}

class ViApplication : public Service {
public:
    ViApplication() : Service("vi:u") {
        Register(0, "GetDisplayService",
                 [](IpcContext& c) { c.out_objects.push_back(std::make_shared<ApplicationDisplayService>()); });
        Register(1, "GetDisplayServiceWithProxyNameExchange", [](IpcContext& c) {
            CheckProxyName(c);
            c.out_objects.push_back(std::make_shared<ApplicationDisplayService>());
        });
    }
};

const bool registered = (RegisterServiceFactory("vi:u", [] { return std::make_shared<ViApplication>(); }), true);

} // namespace
} // namespace rt::vi
