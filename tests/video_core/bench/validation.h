// The validation every lavapipe instance of the tests runs under: the
// Khronos validation layer with synchronization validation (the
// validation-features structure on the instance) and a messenger of the
// bench's own. Any message at Warning or above fails the running test,
// unless the test provokes it on purpose and expects it by its id name.
#pragma once

#include <string>
#include <vector>

#include <vulkan/vulkan_core.h>

namespace VkBench {

struct ValidationMessage {
    std::string id_name; // "SYNC-HAZARD-READ-AFTER-WRITE", "VUID-...", or empty
    std::string text;
};

// vkCreateInstance through `get_proc` (the loader's vkGetInstanceProcAddr)
// with the validation layer, "VK_EXT_debug_utils" and synchronization
// validation added to what `info` asks for, then the bench's messenger on
// the new instance. A chain that already holds validation features keeps
// them as they are.
VkResult CreateValidatedInstance(PFN_vkGetInstanceProcAddr get_proc,
                                 const VkInstanceCreateInfo* info,
                                 const VkAllocationCallbacks* allocator, VkInstance* instance);
// Destroys the bench's messenger of the instance, then the instance.
void DestroyValidatedInstance(VkInstance instance, const VkAllocationCallbacks* allocator);

// The messages at Warning or above since the last call, expected or not.
std::vector<ValidationMessage> TakeValidationMessages();

// While one lives, messages with one of these id names are collected here
// instead of failing the running test: for a test that provokes them.
class ExpectedValidation {
public:
    explicit ExpectedValidation(std::vector<std::string> id_names);
    ~ExpectedValidation();
    ExpectedValidation(const ExpectedValidation&) = delete;
    ExpectedValidation& operator=(const ExpectedValidation&) = delete;

    std::vector<ValidationMessage> Messages() const;

private:
    friend void CollectValidationMessage(ValidationMessage message);

    std::vector<std::string> id_names;
    std::vector<ValidationMessage> messages;
};

// While one lives, CreateValidatedInstance creates the instance as asked:
// only for a test of what the code does when the layer is missing. The
// reason is printed with the test's output.
class WithoutValidation {
public:
    explicit WithoutValidation(const char* reason);
    ~WithoutValidation();
    WithoutValidation(const WithoutValidation&) = delete;
    WithoutValidation& operator=(const WithoutValidation&) = delete;
};

} // namespace VkBench
