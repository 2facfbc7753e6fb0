// The network services of a console that is always offline: BSD sockets
// ("bsd:u", "bsd:s"), the network interface manager ("nifm:u") and SSL
// ("ssl"). Nothing here touches the host's network: sockets cannot be made
// or connected, the connection request is never accepted and its events
// never fire, and SSL contexts exist but take no command.
#include <memory>

#include "kernel/kernel.h"
#include "ipc/service.h"

namespace rt {
namespace {

// Module 110 (network interface manager), description 3400: not connected.
constexpr uint32_t kOffline = 0x1A906E;
// ENETDOWN in the BSD numbering of the console's socket interface.
constexpr uint32_t kNetworkDown = 50;
constexpr uint32_t kClientId = 1;
constexpr uint32_t kRequestState = 1;

// A socket call's answer: return value, then errno. A failure is an
// ordinary socket error for the game, not an IPC failure.
void SocketAnswer(IpcContext& context, int32_t value, uint32_t error) {
    context.Push<int32_t>(value);
    context.Push<uint32_t>(error);
}

void Fail(IpcContext& context) { SocketAnswer(context, -1, kNetworkDown); }

class BsdClient : public Service {
public:
    explicit BsdClient(std::string port) : Service(std::move(port)) {
        Register(0, "RegisterClient", [](IpcContext& c) { c.Push<uint32_t>(0); });
        Stub(1, "StartMonitoring", 0);
        Register(2, "Socket", Fail);
        Register(3, "SocketExempt", Fail);
        Register(14, "Connect", Fail);
        Register(26, "Close", [](IpcContext& c) { SocketAnswer(c, 0, 0); });
    }
};

// A new unsignalled event that nothing in the system ever signals.
std::shared_ptr<KEvent> NeverSignalled(const char* name) { return std::make_shared<KEvent>(name); }

class Request : public Service {
public:
    Request() : Service("nifm:IRequest") {
        Register(0, "GetRequestState", [](IpcContext& c) { c.Push<uint32_t>(kRequestState); });
        Register(1, "GetResult", [](IpcContext& c) { c.result = kOffline; });
        Register(2, "GetSystemEventReadableHandles", [](IpcContext& c) {
            for (const char* name : {"nifm request event", "nifm request event 2"}) {
                c.out_copy_handles.push_back(g_handles.Add(NeverSignalled(name)));
            }
        });
        Stub(3, "Cancel", 0);
        Stub(4, "Submit", 0);
        Stub(6, "SetRequirementPreset", 0);
        Stub(11, "SetConnectionConfirmationOption", 0);
        Stub(21, "SetKeptInSleep", 0);
        Stub(22, "RegisterSocketDescriptor", 0);
        Stub(23, "UnregisterSocketDescriptor", 0);
    }
};

class GeneralService : public Service {
public:
    GeneralService() : Service("nifm:IGeneralService") {
        Register(1, "GetClientId", [](IpcContext& c) { c.WriteOut(0, &kClientId, sizeof kClientId); });
        Register(4, "CreateRequest", [](IpcContext& c) { c.out_objects.push_back(std::make_shared<Request>()); });
        Register(12, "GetCurrentIpAddress", [](IpcContext& c) { c.result = kOffline; });
        Register(18, "GetInternetConnectionStatus", [](IpcContext& c) { c.result = kOffline; });
        Register(21, "IsAnyInternetRequestAccepted", [](IpcContext& c) {
            const uint8_t accepted = 0;
            c.PushBytes(&accepted, 1);
        });
    }
};

void NewGeneralService(IpcContext& context) { context.out_objects.push_back(std::make_shared<GeneralService>()); }

class NifmStatic : public Service {
public:
    NifmStatic() : Service("nifm:u") {
        Register(4, "CreateGeneralServiceOld", NewGeneralService);
        Register(5, "CreateGeneralService", NewGeneralService);
    }
};

// Held by the game only: every command on it stops the run.
class SslContext : public Service {
public:
    SslContext() : Service("ssl:ISslContext") {}
};

class SslService : public Service {
public:
    SslService() : Service("ssl") {
        Register(0, "CreateContext", [](IpcContext& c) { c.out_objects.push_back(std::make_shared<SslContext>()); });
        Stub(5, "SetInterfaceVersion", 0);
    }
};

const bool registered = [] {
    RegisterServiceFactory("ssl", [] { return std::make_shared<SslService>(); });
    RegisterServiceFactory("nifm:u", [] { return std::make_shared<NifmStatic>(); });
    for (const char* port : {"bsd:u", "bsd:s"}) {
        RegisterServiceFactory(port, [name = std::string(port)] { return std::make_shared<BsdClient>(name); });
    }
    return true;
}();

} // namespace
} // namespace rt
