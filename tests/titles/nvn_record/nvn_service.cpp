// The service "nvn:t" of the NVN recording title, present only in this test
// build of the runtime: until the NVN queue lands, it walks a command
// handle as a submission does on one render state of its own, and answers
// words of that state's constant buffers as the pipeline builder reads them.
#include <memory>
#include <mutex>

#include "ipc/service.h"
#include "nvn/render_state.h"
#include "submit.h"
#include "title_services.h"

namespace {

class NvnTestService : public rt::Service {
public:
    NvnTestService() : Service("nvn:t") {
        Register(0, "Submit", [this](rt::IpcContext& c) {
            const auto handle = c.Pop<uint64_t>();
            std::lock_guard lock(mutex_);
            nvn_test::Submit(*state_, handle);
        });
        Register(1, "CbufWord", [this](rt::IpcContext& c) {
            const auto stage = c.Pop<uint32_t>();
            const auto cbuf = c.Pop<uint32_t>();
            const auto offset = c.Pop<uint32_t>();
            std::lock_guard lock(mutex_);
            c.Push<uint32_t>(nvn_test::CbufWord(*state_, stage, cbuf, offset));
        });
    }

private:
    std::mutex mutex_;
    std::unique_ptr<rt::nvn::RenderState> state_ = std::make_unique<rt::nvn::RenderState>();
};

const bool registered = rt::test::RegisterTitleService<NvnTestService>("nvn:t");

} // namespace
