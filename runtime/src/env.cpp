/*
 * Guards the process environment with one mutex: readers get copies taken while it is held, and On
 * and Headless judge such a copy.
 */
#include "env.h"

#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace rt::env {
namespace {

// A function-local static is built on first use, so calls from other files' static initialisers
// find it ready.
std::mutex& EnvLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

std::optional<std::string> Get(const char* name) {
    std::lock_guard guard(EnvLock());
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

// Takes no lock itself: Get does, and the mutex is not recursive.
std::string Text(const char* name) { return Get(name).value_or(""); }

bool Set(const char* name, const std::string& value) {
    std::lock_guard guard(EnvLock());
    return setenv(name, value.c_str(), 1) == 0;
}

std::vector<std::string> Snapshot() {
    std::lock_guard guard(EnvLock());
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    return entries;
}

bool On(const char* name) {
    const std::string value = Text(name);
    return !value.empty() && value[0] != '0';
}

bool Headless() {
    const auto value = Get("RT_HEADLESS");
    return value.has_value() && *value != "0";
}

} // namespace rt::env
