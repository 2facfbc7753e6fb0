// The runtime's access to its environment variables. Start-up sets some of
// them (the game folder, the caches) while other threads already run, and
// setenv may move or free what getenv handed out; so the runtime reads and
// writes its variables through these functions, which copy under one lock.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rt::env {

// A copy of the variable's value; nothing when it is not set.
std::optional<std::string> Get(const char* name);

// The value, or "" when the variable is not set.
std::string Text(const char* name);

// Sets the variable (overwriting); false when the system refuses.
bool Set(const char* name, const std::string& value);

// Every "NAME=value" entry of the environment, copied under the lock.
std::vector<std::string> Snapshot();

// True when the variable is set, not empty and does not begin with "0".
bool On(const char* name);

// A run without a window: RT_HEADLESS set to anything but "0", the empty
// text included. Such a run is also a test run for the player options.
bool Headless();

} // namespace rt::env
