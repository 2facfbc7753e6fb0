// A stand-in Vulkan loader library: a shared object whose exported
// vkGetInstanceProcAddr forwards to a provider chosen by the test (the fake
// driver or the interposer over the real loader). Code under test opens it
// by path like any loader library.
#pragma once

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan_core.h>

extern "C" {
// Sets the function every lookup through this library goes to.
__attribute__((visibility("default"))) void zunt_vk_bench_set_provider(
    PFN_vkGetInstanceProcAddr provider);
}

namespace VkBench {
// Path of the built stand-in loader library.
const char* BenchLoaderPath();
} // namespace VkBench
