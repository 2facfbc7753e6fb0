// Placeholder until the log file lands: no file sink.
#include <memory>

#include "common/logging/backend.h"

namespace Common::Log {

std::unique_ptr<Backend> OpenLogFileBackend() {
    return nullptr;
}

} // namespace Common::Log
