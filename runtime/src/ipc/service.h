// The service framework: every console service is an rt::Service that
// fills its command table in its constructor; services are made by name
// from factories their source files register during static initialisation.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ipc/ipc.h"

namespace rt {

class Service : public std::enable_shared_from_this<Service> {
public:
    using Handler = std::function<void(IpcContext&)>;

    struct Entry {
        std::string name;
        Handler handler;
        bool stub = false;
    };

    Service() = default;
    explicit Service(std::string name) : name(std::move(name)) {}
    virtual ~Service() = default;
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Enters (or replaces) a command.
    void Register(uint32_t id, const char* command_name, Handler handler);
    // A command that answers success with out_bytes zero bytes.
    void Stub(uint32_t id, const char* command_name, uint64_t out_bytes);
    // Runs the request's command; an unknown command is a fatal stop.
    void Handle(IpcContext& context);

    std::string name;
    std::map<uint32_t, Entry> commands;
};

using ServiceFactory = std::function<std::shared_ptr<Service>()>;

// Registers (or replaces) the factory of a port name; safe from any static
// initialiser.
void RegisterServiceFactory(const std::string& name, ServiceFactory factory);

// A new object from the factory of that name, or null when there is none.
std::shared_ptr<Service> MakeService(const std::string& name);

// The IPC trace line of one handled request: failures always, successes
// the first 100 times per service and command (all with RT_TRACE_SVC=1).
void TraceIpcCall(const Service& service, const Service::Entry& entry, const IpcContext& context);

} // namespace rt
