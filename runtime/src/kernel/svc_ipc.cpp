// The port call: sessions on services made by name.
#include "kernel/kernel.h"
#include "memory/memory.h"
#include "rt.h"
#include "ipc/service.h"
#include "kernel/svc.h"
#include "kernel/threads.h"

namespace rt {

namespace {
// Port names are at most 12 bytes, NUL included when shorter.
constexpr uint64_t kPortNameMax = 12;
} // namespace

void ConnectToNamedPort(GuestContext* context) {
    const std::string name = g_mem.ReadString(context->x[1], kPortNameMax);
    std::shared_ptr<Service> service = MakeService(name);
    if (!service) Fatal("ConnectToNamedPort(\"%s\"): no HLE implementation", EscapeGuestText(name).c_str());
    const uint32_t handle = OpenSession(std::move(service));
    static std::atomic<uint32_t> traced{0};
    if (TraceAllowed(traced)) Log("svc ConnectToNamedPort(\"%s\") -> 0x%x", EscapeGuestText(name).c_str(), handle);
    context->x[0] = result::kSuccess;
    context->x[1] = handle;
}

} // namespace rt
