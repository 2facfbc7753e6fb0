// A device entry point that refuses its next calls: tests put it in the
// dispatch table to see what the layer does when the driver will not make
// an object.
#pragma once

#include <vulkan/vulkan.h>

#include "nvn/vk_core.h"

namespace nvn_test {

template <typename Entry>
struct Refusing;

template <typename... Args>
struct Refusing<VkResult(VKAPI_PTR*)(Args...)> {
    static inline VkResult(VKAPI_PTR* real)(Args...) = nullptr;
    static inline int left = 0;
    static VKAPI_ATTR VkResult VKAPI_CALL Call(Args... args) {
        if (left > 0) {
            --left;
            return VK_ERROR_UNKNOWN;
        }
        return real(args...);
    }
};

// The device's entry point behind `member` answers VK_ERROR_UNKNOWN to its
// next `count` calls, then calls the driver again.
template <typename Entry>
void RefuseNext(Entry Vulkan::vk::DeviceDispatch::*member, int count) {
    auto& dispatch = const_cast<Vulkan::vk::DeviceDispatch&>(rt::nvn::Vk().device->GetDispatchLoader());
    Refusing<Entry>::real = dispatch.*member;
    Refusing<Entry>::left = count;
    dispatch.*member = &Refusing<Entry>::Call;
}

} // namespace nvn_test
