// The resources of one shader stage of a draw or dispatch, found where the
// NVN driver lays them out (handles and storage descriptors are words in
// constant buffers), made visible to the GPU and appended as descriptor
// writes in the order the stage's update template was built.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <vulkan/vulkan_core.h>

#include "nvn/objects/program.h"
#include "nvn/pipelines/rescaling_pass.h"
#include "nvn/commands/rings.h"
#include "nvn/objects/texture_layout.h"
#include "nvn/commands/translator.h"
#include "shader_compiler/shader_info.h"
#include "video_core/renderer_vulkan/vk_update_descriptor.h"

namespace rt::nvn {

struct TextureImage;

// Which bound images a draw's shaders read at the internal resolution:
// pushed as the first 24 bytes of the push constants.
struct RescaleBits {
    std::array<uint32_t, 6> words{};

    // Sets the binding's bit, or logs once that it lies past the range.
    void Note(const RescaleRange& range, bool image, uint32_t binding, bool scaled);
};

using DescriptorList = std::vector<Vulkan::DescriptorUpdateEntry>;

// The resources `info` declares for NVN stage `stage`; throws NotYet.
void AddDescriptors(Translator& t, uint32_t stage, const ProgramStage& program, const Shader::Info& info,
                    DescriptorList& list, RescaleBits& bits);
// The view of the buffer texture at `index` of the bound texture pool.
VkBufferView TexelBuffer(Translator& t, uint32_t index, bool written, uint32_t stage, Shader::ImageFormat declared);
VkImageViewType ViewType(Shader::TextureType type);
// Copies a linear texture's guest memory into its image.
void UploadLinear(Translator& t, const TextureState& texture, const TextureImage& image);

// The constant-buffer slices of stage 0 made for an indirect draw or
// dispatch (their draw parameters or group counts are copied in on the
// GPU); null when none are collected.
extern thread_local std::vector<UploadRing::Slice>* t_c0_copies;

} // namespace rt::nvn
