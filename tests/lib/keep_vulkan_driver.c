// Keeps lavapipe loaded for the whole life of a sanitizer test program that
// may use Vulkan. The Vulkan loader unloads the driver with each instance,
// and the driver's once-only state (allocated under pthread_once) is then
// held by nothing the leak checker can see: it reports it as a leak from an
// unknown module. Kept loaded, the state stays reachable through the
// driver's globals.
#include <dlfcn.h>
#include <stddef.h>

// Libraries through which a program reaches Vulkan: the loader itself, the
// tests' interposing loader, and FFmpeg, whose hardware-device probe creates
// an instance.
static const char* const kVulkanUsers[] = {
    "libvulkan.so.1",
    "libzunt_vk_bench_loader.so",
    "libavutil.so.57",
};

static int LinksAVulkanUser(void) {
    for (size_t i = 0; i < sizeof(kVulkanUsers) / sizeof(kVulkanUsers[0]); ++i) {
        void* const library = dlopen(kVulkanUsers[i], RTLD_NOW | RTLD_NOLOAD);
        if (library != NULL) {
            dlclose(library);
            return 1;
        }
    }
    return 0;
}

__attribute__((constructor)) static void KeepVulkanDriverLoaded(void) {
    // Programs that never reach Vulkan do not pay for loading the driver.
    if (LinksAVulkanUser()) {
        dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    }
}
