// The service "hid:t" of the input title, present only in this test build
// of the runtime: each Present request stands for one presented frame and
// runs the per-frame input update off the kernel lock, as a presenting
// host thread does; Case answers HID_TITLE_CASE.
#include <string>

#include "env.h"
#include "services/hid/hid.h"
#include "kernel/threads.h"

namespace {

class FrameService : public rt::Service {
public:
    FrameService() : Service("hid:t") {
        Register(0, "Present", [](rt::IpcContext& c) {
            static uint64_t frame = 0;
            const uint64_t presented = ++frame;
            rt::RunWithoutGil([presented] { rt::HidOnFrame(presented); });
            c.Push<uint64_t>(presented);
        });
        Register(1, "Case", [](rt::IpcContext& c) {
            c.Push<uint32_t>(static_cast<uint32_t>(std::stoul(rt::env::Get("HID_TITLE_CASE").value_or("0"))));
        });
    }
};

const bool registered = (rt::RegisterServiceFactory("hid:t", [] { return std::make_shared<FrameService>(); }), true);

} // namespace
