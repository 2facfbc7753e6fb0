// What the bridge's own files share: the slot map of slots.txt, the
// self-test and the installation of call tracing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rt::hle {

// Reads "<slot> <target>" pairs of image offsets; a file that does not open
// leaves the bridge without slot information.
void ReadSlots(const std::string& path);
// Guest addresses of the offset-table slots bound to a lifted function.
std::vector<uint64_t> SlotsBoundTo(uint64_t function);
bool SlotsRead();

// Binding, dispatch, a nested guest call and a float result; a fatal stop
// on the first thing that is wrong.
void SelfTest();

// Lower- or upper-case hexadecimal digits without prefix, at most 64 bits.
bool ParseHex(const std::string& text, uint64_t* value);

// Call tracing: the functions of the passthrough list and the items of the
// trace list (unset: none) get their tracing overrides and sites.
void InstallTracing(const std::optional<std::string>& passthrough, const std::optional<std::string>& trace);
// The same from RT_HLE_PASSTHROUGH and RT_HLE_TRACE.
void InstallTracingFromEnvironment();

} // namespace rt::hle
