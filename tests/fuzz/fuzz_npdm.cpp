// The NPDM reader over arbitrary bytes: every offset and length in the file
// is the input's to choose.
#include <cstddef>
#include <cstdint>

#include "ipc/npdm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rt::NpdmError error{};
    const std::optional<rt::Npdm> npdm = rt::ParseNpdm(std::span(data, size), &error);
    if (npdm) {
        for (const std::string& name : npdm->services) {
            if (!npdm->MayAccessService(name)) __builtin_trap(); // every listed name is allowed
        }
        (void)npdm->MayAccessService("fsp-srv");
    }
    return 0;
}
