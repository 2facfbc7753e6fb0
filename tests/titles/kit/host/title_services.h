// The kit of the titles' test-only services, built into ovit-test only: the
// case a title runs (from its environment variable, answered by a "Case"
// command) and the registration of a service's factory at start-up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "env.h"
#include "ipc/service.h"

namespace rt::test {

// The number in the environment variable `variable`; 0 when it is unset.
inline uint32_t TitleCase(const char* variable) {
    return static_cast<uint32_t>(std::stoul(rt::env::Get(variable).value_or("0")));
}

// Command `id`, "Case": answers the case the title runs, from `variable`.
inline void RegisterCaseCommand(Service& service, uint32_t id, const char* variable) {
    service.Register(id, "Case", [variable](IpcContext& c) { c.Push<uint32_t>(TitleCase(variable)); });
}

// Makes `T` the service opened by `name`; true, for a static initialiser.
template <typename T>
bool RegisterTitleService(const char* name) {
    RegisterServiceFactory(name, [] { return std::make_shared<T>(); });
    return true;
}

} // namespace rt::test
