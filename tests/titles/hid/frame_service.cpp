// The service "hid:t" of the input title, present only in this test build
// of the runtime: each Present request stands for one presented frame and
// runs the per-frame input update off the kernel lock, as a presenting
// host thread does; Case answers HID_TITLE_CASE.

#include "kernel/threads.h"
#include "services/hid/hid.h"
#include "title_services.h"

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
        rt::test::RegisterCaseCommand(*this, 1, "HID_TITLE_CASE");
    }
};

const bool registered = rt::test::RegisterTitleService<FrameService>("hid:t");

} // namespace
