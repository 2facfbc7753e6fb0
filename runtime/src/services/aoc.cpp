// The add-on-content service "aoc:u": no add-on content is installed. It
// counts and lists none, gives the game's add-on base id, and hands out a
// list-changed event that never fires.
#include <memory>

#include "kernel/kernel.h"
#include "ipc/npdm.h"
#include "ipc/service.h"

namespace rt {
namespace {

// Add-on ids of a title start at its application id plus this.
constexpr uint64_t kAddOnBaseOffset = 0x1000;

// The process's one list-changed event, made at the first request.
const std::shared_ptr<KEvent>& ListChangedEvent() {
    static const std::shared_ptr<KEvent> event = std::make_shared<KEvent>("aoc list changed");
    return event;
}

void GetListChangedEvent(IpcContext& context) { context.out_copy_handles.push_back(g_handles.Add(ListChangedEvent())); }

class AddOnContentManager : public Service {
public:
    AddOnContentManager() : Service("aoc:u") {
        Register(2, "CountAddOnContent", [](IpcContext& c) { c.Push<uint32_t>(0); });
        Register(3, "ListAddOnContent", [](IpcContext& c) { c.Push<uint32_t>(0); });
        Register(5, "GetAddOnContentBaseId",
                 [](IpcContext& c) { c.Push<uint64_t>(ApplicationId() + kAddOnBaseOffset); });
        Register(8, "GetAddOnContentListChangedEvent", GetListChangedEvent);
        Register(10, "GetAddOnContentListChangedEventWithProcessId", GetListChangedEvent);
        Stub(50, "CheckAddOnContentMountStatus", 0);
    }
};

const bool registered = [] {
    RegisterServiceFactory("aoc:u", [] { return std::make_shared<AddOnContentManager>(); });
    return true;
}();

} // namespace
} // namespace rt
