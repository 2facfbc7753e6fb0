/*
 * Keeps the table of service factories and carries requests through a service's command table.
 * Handle looks the command up, checks the buffers the request names, runs and times the handler,
 * then hands the finished context to TraceIpcCall. Handlers can therefore rely on every non-empty
 * buffer being mapped and within the size limit when they start. Constructors fill the command
 * tables through Register and Stub, and this has to be done before requests arrive.
 */
#include "ipc/service.h"

#include <chrono>
#include <mutex>
#include <utility>

#include "memory/memory.h"
#include "rt.h"

namespace rt {
namespace {

using ull = unsigned long long;

constexpr double kSlowRequestMs = 50.0;
constexpr uint64_t kTracedSuccesses = 100;

std::map<std::string, ServiceFactory>& Factories() {
    // Built on the first call, so a static initialiser in another source file can register a
    // factory whatever the initialisation order.
    static std::map<std::string, ServiceFactory> factories;
    return factories;
}

// True when [address, address + size) lies in mapped regions without a gap.
bool Mapped(uint64_t address, uint64_t size) {
    // Rejects a range that wraps past the top of the address space; the loop below would otherwise
    // see an end below its start and accept it.
    if (address + size < address) return false;
    for (uint64_t at = address; at < address + size;) {
        const std::optional<Region> region = g_mem.Find(at);
        if (!region) return false;
        // Continues where the region ends: for a range 0x1000 to 0x5000 and a region ending at
        // 0x3000, the next lookup is at 0x3000, and a gap there fails the check.
        at = region->end();
    }
    return true;
}

// Handlers copy whole buffers between guest and host memory, so every
// buffer a request names must be of sane size and lie in mapped memory.
void CheckBuffers(const Service& service, const Service::Entry& entry, const IpcContext& context) {
    const std::pair<char, const std::vector<IpcBuffer>*> kinds[] = {
        {'x', &context.x}, {'a', &context.a}, {'b', &context.b}, {'w', &context.w}, {'c', &context.c}};
    for (const auto& [letter, buffers] : kinds) {
        for (size_t i = 0; i < buffers->size(); ++i) {
            const IpcBuffer& buffer = (*buffers)[i];
            // The address of an empty descriptor is not examined, so unused descriptors may hold
            // any address.
            if (buffer.size == 0) continue;
            if (buffer.size > kMaxIpcBufferSize) {
                Fatal("IPC %c buffer %zu of %s.%s(%u) at 0x%llx holds 0x%llx bytes, more than 0x%llx", letter, i,
                      service.name.c_str(), entry.name.c_str(), context.command, static_cast<ull>(buffer.address),
                      static_cast<ull>(buffer.size), static_cast<ull>(kMaxIpcBufferSize));
            }
            if (!Mapped(buffer.address, buffer.size)) {
                Fatal("IPC %c buffer %zu of %s.%s(%u) at 0x%llx (0x%llx bytes) is not in mapped guest memory", letter,
                      i, service.name.c_str(), entry.name.c_str(), context.command,
                      static_cast<ull>(buffer.address), static_cast<ull>(buffer.size));
            }
        }
    }
}

} // namespace

void Service::Register(uint32_t id, const char* command_name, Handler handler) {
    commands[id] = Entry{command_name, std::move(handler), false};
}

void Service::Stub(uint32_t id, const char* command_name, uint64_t out_bytes) {
    // Leaves context.result alone, so it keeps its initial 0, which is success. The true marks the
    // entry so that its trace line says [stub].
    commands[id] = Entry{command_name, [out_bytes](IpcContext& context) { context.out.resize(out_bytes, 0); }, true};
}

void Service::Handle(IpcContext& context) {
    const auto found = commands.find(context.command);
    if (found == commands.end()) {
        Fatal("unimplemented command %u on %s (%zu payload bytes, %zu/%zu/%zu/%zu/%zu x/a/b/w/c buffers)",
              context.command, name.c_str(), context.in.size(), context.x.size(), context.a.size(),
              context.b.size(), context.w.size(), context.c.size());
    }
    // Commands are entered by constructors; a handler never replaces its own.
    const Entry& entry = found->second;
    // Has to precede the handler, which copies from and to these buffers without checking the
    // mapping itself.
    CheckBuffers(*this, entry, context);
    const auto start = std::chrono::steady_clock::now();
    entry.handler(context);
    // Covers the handler alone, not the buffer check or the tracing.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (ms > kSlowRequestMs) {
        Log("ipc: slow request %s.%s(%u): %.1f ms (t=%.1f s)", name.c_str(), entry.name.c_str(), context.command, ms,
            Uptime().second);
    }
    // Comes after the handler because the trace reads the result the handler left in the context.
    TraceIpcCall(*this, entry, context);
}

void TraceIpcCall(const Service& service, const Service::Entry& entry, const IpcContext& context) {
    if (!g_trace_svc || !g_trace_ipc) return;
    // Failures skip the counting block: they are logged without a limit and do not use up the
    // quota of successes.
    if (!g_trace_all && context.result == 0) {
        static std::mutex mutex;
        // By service name, then command; the name is copied only once.
        static std::map<std::string, std::map<uint32_t, uint64_t>> counts;
        std::lock_guard lock(mutex);
        // The old count is compared, so values 0 to 99 are logged and the 101st success is the
        // first to be dropped. Service objects with the same name share one count.
        if (counts[service.name][context.command]++ >= kTracedSuccesses) return;
    }
    Log("ipc  %s.%s(%u)%s -> 0x%x", service.name.c_str(), entry.name.c_str(), context.command,
        entry.stub ? " [stub]" : "", context.result);
}

void RegisterServiceFactory(const std::string& name, ServiceFactory factory) {
    Factories()[name] = std::move(factory);
}

std::shared_ptr<Service> MakeService(const std::string& name) {
    // find leaves the table unchanged for an unknown name, where operator[] would insert an empty
    // factory that throws when called.
    const auto found = Factories().find(name);
    return found == Factories().end() ? nullptr : found->second();
}

} // namespace rt
