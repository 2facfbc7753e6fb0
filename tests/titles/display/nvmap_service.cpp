// The service "vi:t" of the display title, present only in this test build
// of the runtime: until the emulated GPU's nvmap is in the program, the
// title enters its buffers' memory as nvmap handles here, for the GPU
// stand-in to pin and the frame captures to read.
#include "ipc/service.h"
#include "stubs/gpu_fake.h"

namespace {

class NvMapService : public rt::Service {
public:
    NvMapService() : Service("vi:t") {
        Register(0, "AddNvMap", [](rt::IpcContext& c) {
            const auto id = c.Pop<uint32_t>();
            const auto address = c.Pop<uint64_t>();
            const auto size = c.Pop<uint64_t>();
            // Device addresses of their own range, one per id.
            rt::gpu::fake::AddNvMap(id, {address, size, 0x100000000ull * id});
        });
    }
};

const bool registered = (rt::RegisterServiceFactory("vi:t", [] { return std::make_shared<NvMapService>(); }), true);

} // namespace
