// ASTC textures (NVN formats 121-148) on a device without ASTC: the host
// format such an image is kept in and the CPU conversion of its blocks on
// upload. A device with ASTC keeps the direct Vulkan ASTC formats.
#pragma once

#include <cstdint>
#include <span>

#include <vulkan/vulkan.h>

#include "common/settings_enums.h"

namespace rt::nvn {

// Whether an NVN format number is one of the ASTC formats.
bool IsAstcFormat(uint32_t format);

struct AstcHostFormat {
    VkFormat format = VK_FORMAT_UNDEFINED;
    bool converted = false;   // the blocks are decoded on upload
    uint32_t block_width = 0; // of the ASTC footprint
    uint32_t block_height = 0;
};

// The host format of an ASTC image: the Vulkan ASTC format when the device
// has textureCompressionASTC_LDR; otherwise RGBA8, or BC1/BC3 as `mode`
// says, in sRGB for formats 135-148. An undefined format for other numbers.
AstcHostFormat HostFormatOfAstc(uint32_t format, bool device_has_astc, Settings::AstcDecompression mode);

// Bytes that ConvertAstcUpload writes for `layers` layers of width x height.
uint64_t AstcUploadSize(const AstcHostFormat& host, uint32_t width, uint32_t height, uint32_t layers,
                        Settings::AstcDecompression mode);

// Decodes packed ASTC blocks of one level (layer after layer) into the host
// format's data. False, writing nothing, when a span is too short.
bool ConvertAstcUpload(const AstcHostFormat& host, std::span<const uint8_t> blocks, uint32_t width,
                       uint32_t height, uint32_t layers, Settings::AstcDecompression mode,
                       std::span<uint8_t> output);

} // namespace rt::nvn
