// NVN samplers and sampler pools, and the Vulkan samplers the draws use,
// cached by descriptor for the whole run.
#pragma once

#include <cstdint>

#include <vulkan/vulkan_core.h>

#include "nvn/object.h"

namespace rt::nvn {

// The 48 bytes of a sampler builder: the descriptor everywhere.
struct SamplerDescriptor {
    uint64_t device;
    float min_lod;
    float max_lod;
    float lod_bias;
    float max_anisotropy;
    float lod_snap;
    uint8_t border[16];
    uint8_t wrap_st;        // S low nibble, T high
    uint8_t wrap_r_reduce;  // R low, reduction filter high
    uint8_t min_mag;        // minification low, magnification high
    uint8_t compare;        // mode low, function high
};
static_assert(sizeof(SamplerDescriptor) == 48);

class Sampler final : public Object {
public:
    uint64_t address = 0;
    SamplerDescriptor descriptor{};
    uint64_t debug_id = 0;
};

// A copy of the descriptor of the initialised sampler at a guest address,
// taken under the lock that initialisation and finalisation take
// exclusively; stops the run on an address that holds no sampler.
SamplerDescriptor SamplerDescriptorOf(uint64_t sampler);

// The Vulkan sampler for index `index` of the sampler pool object at
// `pool`; stops the run when there is no pool or the descriptor has values
// Vulkan cannot take.
VkSampler SamplerFor(uint64_t pool, uint32_t index);

// A sampler's create info with its optional custom border colour (chained
// when used); the choices that depend on the device are passed in.
struct SamplerInfo {
    VkSamplerCreateInfo info;
    VkSamplerCustomBorderColorCreateInfoEXT border;
    bool custom_border;

    // The create info with the border colour chained where it is used;
    // valid while this record stays where it is.
    const VkSamplerCreateInfo& Chained() {
        info.pNext = custom_border ? &border : nullptr;
        return info;
    }
};
SamplerInfo MakeSamplerInfo(const SamplerDescriptor& descriptor, bool anisotropy, bool custom_borders);

} // namespace rt::nvn
