// Typed reads and writes of the game's memory for the NVN units.
#pragma once

#include <cstdint>

#include "memory/memory.h"

namespace rt::nvn {

template <typename T>
T Load(uint64_t address) {
    T value{};
    g_mem.Read(address, &value, sizeof value);
    return value;
}

template <typename T>
void Store(uint64_t address, const T& value) {
    g_mem.Write(address, &value, sizeof value);
}

} // namespace rt::nvn
