// The service "ipc:t" of the IPC title, present only in this test build of
// the runtime: the IPC tests' service plus the case to run (from
// IPC_TITLE_CASE) and an access check against the title's NPDM.
#include <string>

#include "env.h"
#include "npdm.h"
#include "test_service.h"

namespace {

class TitleService : public rt::test::TestService {
public:
    TitleService() : TestService("ipc:t") {
        Register(100, "Case", [](rt::IpcContext& c) {
            c.Push<uint32_t>(static_cast<uint32_t>(std::stoul(rt::env::Get("IPC_TITLE_CASE").value_or("0"))));
        });
        Register(101, "MayAccess", [](rt::IpcContext& c) {
            c.Push<uint8_t>(rt::TitleNpdm().MayAccessService(c.ReadInString(0)) ? 1 : 0);
        });
    }
};

const bool registered = (rt::RegisterServiceFactory("ipc:t", [] { return std::make_shared<TitleService>(); }), true);

} // namespace
