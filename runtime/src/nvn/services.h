// What the NVN layer's objects use of its shader, command and diagnostic
// units: the profiler threshold and part timers, the installers, the test
// modes and the call tap's shadow registry.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "guest_abi.h"
#include "nvn/object.h"

namespace Vulkan::vk {
struct DeviceDispatch;
}

namespace rt::nvn {

// The heavy-submission profiler's threshold in milliseconds; 0 when off.
double HeavyMs();
// Wraps the device's Vulkan calls with timing thunks.
void InstallDriverTimers(Vulkan::vk::DeviceDispatch& dispatch);
// Starts loading the pipeline cache file.
void StartPipelineCacheLoad();
// The draw profiler's parts: a start time stamp (0 when profiling is off)
// and the time since it added to one part's counter (nothing for 0).
uint64_t HeavyPartStart();
void HeavyPartEnd(uint32_t part, uint64_t start);

// Whether stages are kept in the persistent shader store.
bool ShaderStoreOn();

// Shadow installers of the other units.
void InstallTextureShadows();
void InstallCaptureShadows();

// The test modes started from the bootstrap answer; each ends the process.
[[noreturn]] void RunDiffTest(GuestContext* context);
[[noreturn]] void RunShaderTest(const std::string& folder);
[[noreturn]] void RunSeedOnly();

} // namespace rt::nvn

namespace rt::nvn::tap {

// A shadow of one of the game's SDK functions: its name, the registers at
// the call and at the return.
using Shadow = void (*)(const char* name, const GuestContext& before, const GuestContext& after);

// Adds a shadow of the named function (called in order of registration).
void AddShadow(const char* name, Shadow shadow);
// Runs the shadows of a function as the tap does after each call of it.
void RunShadows(const char* name, const GuestContext& before, const GuestContext& after);

} // namespace rt::nvn::tap
