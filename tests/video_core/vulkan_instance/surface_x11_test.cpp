// An X11 window surface on lavapipe, under the program's own Xvfb.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bench_loader.h"
#include "interposer.h"
#include "lavapipe_checks.h"
#include "log_capture.h"
#include "video_core/vulkan_common/vulkan_instance.h"
#include "video_core/vulkan_common/vulkan_library.h"
#include "video_core/vulkan_common/vulkan_surface.h"
#include "x_window.h"

namespace {

using namespace Vulkan;
using Core::Frontend::WindowSystemType;
using VkBench::Interposer;

// Global because the replaced entry point has no user pointer through which to reach the test.
std::vector<std::string> g_enabled_extensions;

// Copies the extension names, which need only live for the call, then forwards to the real
// function so that a usable instance comes back.
VKAPI_ATTR VkResult VKAPI_CALL RecordingCreateInstance(const VkInstanceCreateInfo* ci,
                                                       const VkAllocationCallbacks* allocator,
                                                       VkInstance* instance) {
    g_enabled_extensions.assign(ci->ppEnabledExtensionNames,
                                ci->ppEnabledExtensionNames + ci->enabledExtensionCount);
    const auto real = reinterpret_cast<PFN_vkCreateInstance>(
        Interposer::Current().Real(nullptr, "vkCreateInstance"));
    return real(ci, allocator, instance);
}

TEST(SurfaceOnXvfb, XlibSurfacePresentsFromFamilyZero) {
    SKIP_WITHOUT_LAVAPIPE();
    // This program runs under xvfb-run: a missing display is a failure.
    const VkBench::XWindow x_window = VkBench::OpenXWindow(320, 240);
    // Used only in the failure message, where a null pointer must not be streamed.
    const char* display_name = std::getenv("DISPLAY");
    ASSERT_NE(x_window.display, nullptr)
        << "no X server (DISPLAY=" << (display_name ? display_name : "") << ")";
    {
        // This inner scope ends before CloseXWindow, so the surface and the instance are destroyed
        // while the X connection they use is still open.
        Interposer interposer;
        interposer.Override("vkCreateInstance", &RecordingCreateInstance);
        zunt_vk_bench_set_provider(&Interposer::GetInstanceProcAddr);
        const Common::DynamicLibrary library(VkBench::BenchLoaderPath());
        vk::InstanceDispatch dld;
        const vk::Instance instance =
            CreateInstance(library, dld, VK_API_VERSION_1_1, WindowSystemType::X11, false);
        EXPECT_EQ(g_enabled_extensions,
                  (std::vector<std::string>{"VK_KHR_xlib_surface", "VK_KHR_surface"}));

        // Display and window both come from x_window, so the surface is made over the same
        // connection that created the window.
        const Core::Frontend::EmuWindow::WindowSystemInfo info{
            .type = WindowSystemType::X11,
            .display_connection = x_window.display,
            .render_surface = x_window.window,
        };
        const vk::SurfaceKHR surface = CreateSurface(instance, info);
        ASSERT_TRUE(surface);
        // at(0) throws on an empty list, which fails the test instead of reading past the end.
        const vk::PhysicalDevice physical(instance.EnumeratePhysicalDevices().at(0), dld);
        EXPECT_TRUE(physical.GetSurfaceSupportKHR(0, *surface));
        const VkSurfaceCapabilitiesKHR capabilities = physical.GetSurfaceCapabilitiesKHR(*surface);
        // An X11 surface reports the window's real size, so 320 by 240 shows that the surface
        // belongs to the window opened above.
        EXPECT_EQ(capabilities.currentExtent.width, 320u);
        EXPECT_EQ(capabilities.currentExtent.height, 240u);
        EXPECT_FALSE(physical.GetSurfaceFormatsKHR(*surface).empty());
        EXPECT_FALSE(physical.GetSurfacePresentModesKHR(*surface).empty());
        zunt_vk_bench_set_provider(nullptr);
    }
    // Has to stay outside the scope above, as it closes the display connection.
    VkBench::CloseXWindow(x_window);
}

} // namespace
