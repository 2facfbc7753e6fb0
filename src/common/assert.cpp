#include "common/assert.h"

#include <cstdlib>

#include "common/logging/backend.h"
#include "common/logging/log_settings.h"

void AssertFailSoftImpl() {
    if (Common::Log::UseDebugAssertsSetting()) {
        Common::Log::Stop();
        std::exit(1);
    }
}

void AssertFatalImpl() {
    Common::Log::Stop();
    std::abort();
}
