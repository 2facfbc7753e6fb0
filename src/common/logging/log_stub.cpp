// Placeholder bodies of the logger's entry points: the logger is not
// running, so every call returns at once. Replaced by the real backend.
#include <cstdlib>

#include "common/assert.h"
#include "common/logging/log.h"

namespace Common::Log {

void FmtLogMessageImpl(Class, Level, const char*, unsigned int, const char*, fmt::string_view,
                       const fmt::format_args&) {}

} // namespace Common::Log

void AssertFailSoftImpl() {}

void AssertFatalImpl() {
    std::abort();
}
