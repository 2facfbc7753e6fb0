// The module loader "ldr:ro". Only code lifted ahead of time can run, so
// mapping a module at run time stops the run with the reason; the
// bookkeeping commands around it succeed without effect, so a game that
// only prepares the loader keeps running.
#include "rt.h"
#include "ipc/service.h"

namespace rt {
namespace {

class RoService : public Service {
public:
    RoService() : Service("ldr:ro") {
        Register(0, "MapManualLoadModuleMemory", [](IpcContext&) {
            Fatal("the game loads an NRO at run time: it must be lifted ahead of time");
        });
        Stub(1, "UnmapManualLoadModuleMemory", 0);
        Stub(2, "RegisterModuleInfo", 0);
        Stub(3, "UnregisterModuleInfo", 0);
        Stub(4, "RegisterProcessHandle", 0);
    }
};

const bool registered = [] {
    RegisterServiceFactory("ldr:ro", [] { return std::make_shared<RoService>(); });
    return true;
}();

} // namespace
} // namespace rt
