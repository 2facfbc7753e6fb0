/*
 * Keeps the provider in one global, so until a test sets it every exported lookup returns null.
 */
#include "bench_loader.h"

namespace {
PFN_vkGetInstanceProcAddr g_provider = nullptr;
}

extern "C" {

void zunt_vk_bench_set_provider(PFN_vkGetInstanceProcAddr provider) {
    g_provider = provider;
}

__attribute__((visibility("default"))) PFN_vkVoidFunction VKAPI_CALL
vkGetInstanceProcAddr(VkInstance instance, const char* name) {
    return g_provider ? g_provider(instance, name) : nullptr;
}
}
