/*
 * Turns the native handles of the host window into a Vulkan surface. CreateSurface picks a maker
 * by window type, and the maker fills the create info of its window system, looks its entry point
 * up through the instance and returns the raw result. A failed result becomes a log line and an
 * exception, a created handle goes into an owning wrapper, and a headless window yields an empty
 * one.
 */
#include "common/logging/log.h"
#include "video_core/vulkan_common/vulkan_surface.h"

// Last: Xlib defines short macro names.
#include <X11/Xlib.h>
#include <vulkan/vulkan_wayland.h>
#include <vulkan/vulkan_xlib.h>

namespace Vulkan {

namespace {

using Core::Frontend::WindowSystemType;

// Surface entry points are looked up for this one call, not kept.
// The makers return the creation result; CreateSurface reports failures.
template <typename Func>
Func GetInstanceProc(const vk::Instance& instance, const char* name) {
    // The cast checks nothing, so Func must fit the function that name stands for. The result is
    // null when the instance does not offer it.
    const vk::InstanceDispatch& dld = *instance.GetDispatch();
    return reinterpret_cast<Func>(dld.vkGetInstanceProcAddr(*instance, name));
}

VkResult CreateXlibSurface(const vk::Instance& instance,
                           const Core::Frontend::EmuWindow::WindowSystemInfo& window_info,
                           VkSurfaceKHR* surface) {
    // X11 windows are integer ids carried in a pointer field, so render_surface needs
    // reinterpret_cast. The Wayland maker finds a real pointer there and gets by with static_cast.
    const VkXlibSurfaceCreateInfoKHR ci{
        .sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR,
        .pNext = nullptr,
        .flags = 0,
        .dpy = static_cast<Display*>(window_info.display_connection),
        .window = reinterpret_cast<Window>(window_info.render_surface),
    };
    const auto create =
        GetInstanceProc<PFN_vkCreateXlibSurfaceKHR>(instance, "vkCreateXlibSurfaceKHR");
    // A missing entry point takes the same failure path as an error from the driver.
    return create ? create(*instance, &ci, nullptr, surface) : VK_ERROR_EXTENSION_NOT_PRESENT;
}

VkResult CreateWaylandSurface(const vk::Instance& instance,
                              const Core::Frontend::EmuWindow::WindowSystemInfo& window_info,
                              VkSurfaceKHR* surface) {
    const VkWaylandSurfaceCreateInfoKHR ci{
        .sType = VK_STRUCTURE_TYPE_WAYLAND_SURFACE_CREATE_INFO_KHR,
        .pNext = nullptr,
        .flags = 0,
        .display = static_cast<wl_display*>(window_info.display_connection),
        .surface = static_cast<wl_surface*>(window_info.render_surface),
    };
    const auto create =
        GetInstanceProc<PFN_vkCreateWaylandSurfaceKHR>(instance, "vkCreateWaylandSurfaceKHR");
    return create ? create(*instance, &ci, nullptr, surface) : VK_ERROR_EXTENSION_NOT_PRESENT;
}

} // Anonymous namespace

vk::SurfaceKHR CreateSurface(const vk::Instance& instance,
                             const Core::Frontend::EmuWindow::WindowSystemInfo& window_info) {
    VkSurfaceKHR surface = nullptr;
    // The type test comes first, so && keeps the maker from running for other window types and
    // surface stays null.
    if (window_info.type == WindowSystemType::X11 &&
        CreateXlibSurface(instance, window_info, &surface) != VK_SUCCESS) {
        LOG_ERROR(Render_Vulkan, "Failed to initialize Xlib surface");
        // The maker's own code is dropped here; callers see this one code whatever went wrong.
        throw vk::Exception(VK_ERROR_INITIALIZATION_FAILED);
    }
    if (window_info.type == WindowSystemType::Wayland &&
        CreateWaylandSurface(instance, window_info, &surface) != VK_SUCCESS) {
        LOG_ERROR(Render_Vulkan, "Failed to initialize Wayland surface");
        throw vk::Exception(VK_ERROR_INITIALIZATION_FAILED);
    }
    if (surface) {
        // The wrapper gets the instance and its table because destroying a surface needs both.
        return vk::SurfaceKHR(surface, *instance, *instance.GetDispatch());
    }
    // Reached only with a null surface. A type that neither maker handles and that is not headless
    // falls through to the throw.
    if (window_info.type == WindowSystemType::Headless) {
        return {};
    }
    LOG_ERROR(Render_Vulkan, "Presentation not supported on this platform");
    throw vk::Exception(VK_ERROR_INITIALIZATION_FAILED);
}

} // namespace Vulkan
