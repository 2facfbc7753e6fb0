// How graphics pipelines and their stages are built, decided once per
// process: stages apart from pipelines, pipeline libraries, the optimiser,
// push descriptors; the pipeline layout every path makes; which vertex
// formats the device fetches.
#pragma once

#include <span>

#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace Vulkan {
class Device;
class DescriptorLayoutBuilder;
} // namespace Vulkan

namespace rt::nvn {

// Stages built apart from pipelines and shared: on unless RT_NVN_STAGE_ALONE
// is exactly "0".
bool StageAloneOn();
// Graphics pipelines linked from pipeline libraries; logs its verdict once.
bool GplOn();
// Linked pipelines re-linked with link-time optimisation (RT_NVN_GPL_OPTIMISE).
bool OptimiseOn();
// Whether the set the builder describes may be pushed.
bool UsePush(const Vulkan::DescriptorLayoutBuilder& builder);

// What GplOn finds on a device with both switches as given: the text after
// "whole graphics pipelines: no " when libraries cannot be used, else null.
const char* LibrariesMissing(const Vulkan::Device& device);

// A layout over the set layouts with the back end's 48 bytes of push
// constants; independent sets when pipelines are linked from libraries.
Vulkan::vk::PipelineLayout PipelineLayout(std::span<const VkDescriptorSetLayout> set_layouts);

// Whether the device fetches the format from vertex buffers (asked once per
// format).
bool SupportedVertexFormat(VkFormat format);

} // namespace rt::nvn
