// The window scaling filters: each maker picks the fragment shader and
// sampler of one filter family and builds the window pass around them.
#pragma once

#include <memory>

#include "common/settings_enums.h"

#include "video_core/renderer_vulkan/present/window_adapt_pass.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {

class Device;

std::unique_ptr<WindowAdaptPass> MakeNearestNeighbor(const Device& device, VkFormat frame_format);
std::unique_ptr<WindowAdaptPass> MakeBilinear(const Device& device, VkFormat frame_format);
// Through the cubic sampler where the device can (VK_EXT_filter_cubic for
// Catmull-Rom, with VK_QCOM_filter_cubic_weights for the others), else in
// the shader of the weight set over bilinear taps.
std::unique_ptr<WindowAdaptPass> MakeBicubic(const Device& device, VkFormat frame_format,
                                             VkCubicFilterWeightsQCOM weights);
std::unique_ptr<WindowAdaptPass> MakeSpline1(const Device& device, VkFormat frame_format);
std::unique_ptr<WindowAdaptPass> MakeGaussian(const Device& device, VkFormat frame_format);
std::unique_ptr<WindowAdaptPass> MakeLanczos(const Device& device, VkFormat frame_format);
// In 16-bit floats where the device enabled shaderFloat16.
std::unique_ptr<WindowAdaptPass> MakeScaleForce(const Device& device, VkFormat frame_format);
std::unique_ptr<WindowAdaptPass> MakeArea(const Device& device, VkFormat frame_format);
std::unique_ptr<WindowAdaptPass> MakeMmpx(const Device& device, VkFormat frame_format);

// The window pass of a scaling filter. Fsr, Sgsr and SgsrEdge upscale in
// the layers, so they and any unknown value get the bilinear pass.
std::unique_ptr<WindowAdaptPass> MakeWindowAdaptPass(const Device& device, VkFormat frame_format,
                                                     Settings::ScalingFilter filter);

} // namespace Vulkan
