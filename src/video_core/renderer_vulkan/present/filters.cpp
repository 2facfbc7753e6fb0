/*
 * Each maker pairs a fragment shader with a sampler and moves both into a new WindowAdaptPass that
 * the caller owns. MakeWindowAdaptPass turns the user's setting into a call to one of the makers,
 * and these finish in MakePass, except for the cubic sampler branch of MakeBicubic, which builds
 * its pass itself. No state is kept between calls, so changing the filter or the frame format
 * means making a new pass.
 */
#include "video_core/renderer_vulkan/present/filters.h"

#include <span>

#include "common/assert.h"
#include "host_shaders/present_area_frag_spv.h"
#include "host_shaders/present_bicubic_frag_spv.h"
#include "host_shaders/present_bspline_frag_spv.h"
#include "host_shaders/present_gaussian_frag_spv.h"
#include "host_shaders/present_lanczos_frag_spv.h"
#include "host_shaders/present_mitchell_frag_spv.h"
#include "host_shaders/present_mmpx_frag_spv.h"
#include "host_shaders/present_spline1_frag_spv.h"
#include "host_shaders/present_zero_tangent_frag_spv.h"
#include "host_shaders/vulkan_present_frag_spv.h"
#include "host_shaders/vulkan_present_scaleforce_fp16_frag_spv.h"
#include "host_shaders/vulkan_present_scaleforce_fp32_frag_spv.h"
#include "video_core/renderer_vulkan/present/util.h"
#include "video_core/renderer_vulkan/vk_shader_util.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace Vulkan {
namespace {

// make_sampler is a plain function pointer that takes the device alone, so a sampler that needs
// further arguments, such as the cubic one with its weights, cannot be made through here.
std::unique_ptr<WindowAdaptPass> MakePass(const Device& device, VkFormat frame_format,
                                          std::span<const u32> fragment_code, vk::Sampler (*make_sampler)(const Device&)) {
    vk::ShaderModule shader = BuildShader(device, fragment_code);
    vk::Sampler sampler = make_sampler(device);
    return std::make_unique<WindowAdaptPass>(device, frame_format, std::move(sampler), std::move(shader));
}

// The shader that computes a weight set itself, for devices whose sampler cannot. The four sets
// listed are the accepted ones; a new set needs its shader here before MakeBicubic may be called
// with it.
std::span<const u32> BicubicShader(VkCubicFilterWeightsQCOM weights) {
    switch (weights) {
    case VK_CUBIC_FILTER_WEIGHTS_CATMULL_ROM_QCOM:
        return PRESENT_BICUBIC_FRAG_SPV;
    case VK_CUBIC_FILTER_WEIGHTS_ZERO_TANGENT_CARDINAL_QCOM:
        return PRESENT_ZERO_TANGENT_FRAG_SPV;
    case VK_CUBIC_FILTER_WEIGHTS_B_SPLINE_QCOM:
        return PRESENT_BSPLINE_FRAG_SPV;
    case VK_CUBIC_FILTER_WEIGHTS_MITCHELL_NETRAVALI_QCOM:
        return PRESENT_MITCHELL_FRAG_SPV;
    default:
        UNREACHABLE();
    }
}

} // namespace

// Shares its shader with MakeBilinear; the sampler makes the whole difference between the two.
std::unique_ptr<WindowAdaptPass> MakeNearestNeighbor(const Device& device, VkFormat frame_format) {
    return MakePass(device, frame_format, VULKAN_PRESENT_FRAG_SPV, &CreateNearestNeighborSampler);
}

std::unique_ptr<WindowAdaptPass> MakeBilinear(const Device& device, VkFormat frame_format) {
    return MakePass(device, frame_format, VULKAN_PRESENT_FRAG_SPV, &CreateBilinearSampler);
}

std::unique_ptr<WindowAdaptPass> MakeBicubic(const Device& device, VkFormat frame_format,
                                             VkCubicFilterWeightsQCOM weights) {
    // Catmull-Rom needs filter_cubic alone, the other sets need filter_cubic_weights as well. On a
    // device with just the first, Catmull-Rom goes through the sampler and B-spline through its
    // shader.
    const bool hardware = device.Extensions().filter_cubic &&
                          (device.Extensions().filter_cubic_weights ||
                           weights == VK_CUBIC_FILTER_WEIGHTS_CATMULL_ROM_QCOM);
    if (hardware) {
        // The sampler applies the weights on this path, so the plain present shader is enough; a
        // bicubic shader here would filter twice.
        vk::ShaderModule shader = BuildShader(device, VULKAN_PRESENT_FRAG_SPV);
        vk::Sampler sampler = CreateCubicSampler(device, weights);
        return std::make_unique<WindowAdaptPass>(device, frame_format, std::move(sampler), std::move(shader));
    }
    return MakePass(device, frame_format, BicubicShader(weights), &CreateBilinearSampler);
}

std::unique_ptr<WindowAdaptPass> MakeSpline1(const Device& device, VkFormat frame_format) {
    return MakePass(device, frame_format, PRESENT_SPLINE1_FRAG_SPV, &CreateBilinearSampler);
}

std::unique_ptr<WindowAdaptPass> MakeGaussian(const Device& device, VkFormat frame_format) {
    return MakePass(device, frame_format, PRESENT_GAUSSIAN_FRAG_SPV, &CreateBilinearSampler);
}

std::unique_ptr<WindowAdaptPass> MakeLanczos(const Device& device, VkFormat frame_format) {
    return MakePass(device, frame_format, PRESENT_LANCZOS_FRAG_SPV, &CreateBilinearSampler);
}

std::unique_ptr<WindowAdaptPass> MakeScaleForce(const Device& device, VkFormat frame_format) {
    const bool half = device.Features().shader_float16_int8.shaderFloat16 != VK_FALSE;
    // The explicit spans give both branches one type. Arrays of different lengths would decay to
    // pointers in the conditional and lose their size.
    return MakePass(device, frame_format,
                    half ? std::span<const u32>(VULKAN_PRESENT_SCALEFORCE_FP16_FRAG_SPV)
                         : std::span<const u32>(VULKAN_PRESENT_SCALEFORCE_FP32_FRAG_SPV),
                    &CreateBilinearSampler);
}

std::unique_ptr<WindowAdaptPass> MakeArea(const Device& device, VkFormat frame_format) {
    return MakePass(device, frame_format, PRESENT_AREA_FRAG_SPV, &CreateBilinearSampler);
}

// Unlike the other makers with a shader of their own, this one samples with nearest filtering, so
// the shader gets texels that are not blended with their neighbours.
std::unique_ptr<WindowAdaptPass> MakeMmpx(const Device& device, VkFormat frame_format) {
    return MakePass(device, frame_format, PRESENT_MMPX_FRAG_SPV, &CreateNearestNeighborSampler);
}

std::unique_ptr<WindowAdaptPass> MakeWindowAdaptPass(const Device& device, VkFormat frame_format,
                                                     Settings::ScalingFilter filter) {
    using Settings::ScalingFilter;
    // Bicubic, ZeroTangent, BSpline and Mitchell all lead to MakeBicubic and differ in the weight
    // set alone.
    switch (filter) {
    case ScalingFilter::NearestNeighbor:
        return MakeNearestNeighbor(device, frame_format);
    case ScalingFilter::Bicubic:
        return MakeBicubic(device, frame_format, VK_CUBIC_FILTER_WEIGHTS_CATMULL_ROM_QCOM);
    case ScalingFilter::Gaussian:
        return MakeGaussian(device, frame_format);
    case ScalingFilter::Lanczos:
        return MakeLanczos(device, frame_format);
    case ScalingFilter::ScaleForce:
        return MakeScaleForce(device, frame_format);
    case ScalingFilter::Area:
        return MakeArea(device, frame_format);
    case ScalingFilter::ZeroTangent:
        return MakeBicubic(device, frame_format, VK_CUBIC_FILTER_WEIGHTS_ZERO_TANGENT_CARDINAL_QCOM);
    case ScalingFilter::BSpline:
        return MakeBicubic(device, frame_format, VK_CUBIC_FILTER_WEIGHTS_B_SPLINE_QCOM);
    case ScalingFilter::Mitchell:
        return MakeBicubic(device, frame_format, VK_CUBIC_FILTER_WEIGHTS_MITCHELL_NETRAVALI_QCOM);
    case ScalingFilter::Spline1:
        return MakeSpline1(device, frame_format);
    case ScalingFilter::Mmpx:
        return MakeMmpx(device, frame_format);
    // Bilinear has no case of its own and lands here. A new filter without a case also gets the
    // bilinear pass, with no error to show it.
    default:
        return MakeBilinear(device, frame_format);
    }
}

} // namespace Vulkan
