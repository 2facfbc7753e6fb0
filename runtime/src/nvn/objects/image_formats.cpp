// The Vulkan format of every NVN format number, one table built once from
// runs of consecutive numbers.
#include <array>

#include "nvn/objects/images.h"

namespace rt::nvn {

namespace {

// Turns an NVN format number into a VkFormat by indexing a table that covers 0 to 156. BuildTable
// fills it from the runs and then from the ASTC formulas, and VulkanFormat builds it at its first
// call. Numbers that neither covers come out as VK_FORMAT_UNDEFINED.
constexpr uint32_t kFormatCount = 157;

struct Run {
    uint32_t first;
    std::initializer_list<VkFormat> formats; // for first, first + 1, ...
};

// Position decides the number, so a gap within a run needs an entry: the VK_FORMAT_UNDEFINED at 51
// keeps D32_SFLOAT at 52. Gaps between runs, such as 25 to 36, need none.
const Run kRuns[] = {
    {1, {VK_FORMAT_R8_UNORM, VK_FORMAT_R8_SNORM, VK_FORMAT_R8_UINT, VK_FORMAT_R8_SINT}},
    {5, {VK_FORMAT_R16_SFLOAT, VK_FORMAT_R16_UNORM, VK_FORMAT_R16_SNORM, VK_FORMAT_R16_UINT, VK_FORMAT_R16_SINT}},
    {10, {VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32_UINT, VK_FORMAT_R32_SINT}},
    {13, {VK_FORMAT_R8G8_UNORM, VK_FORMAT_R8G8_SNORM, VK_FORMAT_R8G8_UINT, VK_FORMAT_R8G8_SINT}},
    {17,
     {VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R16G16_UNORM, VK_FORMAT_R16G16_SNORM, VK_FORMAT_R16G16_UINT,
      VK_FORMAT_R16G16_SINT}},
    {22, {VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32_UINT, VK_FORMAT_R32G32_SINT}},
    {37, {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_SNORM, VK_FORMAT_R8G8B8A8_UINT, VK_FORMAT_R8G8B8A8_SINT}},
    {41,
     {VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16B16A16_UNORM, VK_FORMAT_R16G16B16A16_SNORM,
      VK_FORMAT_R16G16B16A16_UINT, VK_FORMAT_R16G16B16A16_SINT}},
    {46, {VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32B32A32_UINT, VK_FORMAT_R32G32B32A32_SINT}},
    {49, {VK_FORMAT_S8_UINT, VK_FORMAT_D16_UNORM, VK_FORMAT_UNDEFINED, VK_FORMAT_D32_SFLOAT,
          VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_R8G8B8A8_SRGB,
          VK_FORMAT_R8G8B8A8_SRGB}},
    {61, {VK_FORMAT_A2B10G10R10_UNORM_PACK32, VK_FORMAT_A2B10G10R10_UINT_PACK32, VK_FORMAT_B10G11R11_UFLOAT_PACK32,
          VK_FORMAT_E5B9G9R9_UFLOAT_PACK32}},
    {65, {VK_FORMAT_BC1_RGB_UNORM_BLOCK, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VK_FORMAT_BC2_UNORM_BLOCK,
          VK_FORMAT_BC3_UNORM_BLOCK, VK_FORMAT_BC1_RGB_SRGB_BLOCK, VK_FORMAT_BC1_RGBA_SRGB_BLOCK,
          VK_FORMAT_BC2_SRGB_BLOCK, VK_FORMAT_BC3_SRGB_BLOCK, VK_FORMAT_BC4_UNORM_BLOCK, VK_FORMAT_BC4_SNORM_BLOCK,
          VK_FORMAT_BC5_UNORM_BLOCK, VK_FORMAT_BC5_SNORM_BLOCK, VK_FORMAT_BC7_UNORM_BLOCK, VK_FORMAT_BC7_SRGB_BLOCK,
          VK_FORMAT_BC6H_SFLOAT_BLOCK, VK_FORMAT_BC6H_UFLOAT_BLOCK}},
    {153, {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_B8G8R8A8_SRGB}},
};

// ASTC: the 14 block shapes of NVN 121-134 (UNORM) and 135-148 (sRGB) lie
// in Vulkan's order, UNORM and sRGB interleaved.
constexpr uint32_t kAstcFirst = 121;
constexpr uint32_t kAstcSrgbFirst = 135;
constexpr uint32_t kAstcShapes = 14;

std::array<VkFormat, kFormatCount> BuildTable() {
    // Zero-initialised, and VK_FORMAT_UNDEFINED is 0.
    std::array<VkFormat, kFormatCount> table{};
    for (const Run& run : kRuns) {
        uint32_t format = run.first;
        for (const VkFormat vulkan : run.formats) table[format++] = vulkan;
    }
    for (uint32_t i = 0; i < kAstcShapes; ++i) {
        // Vulkan alternates UNORM and sRGB, so each shape advances by 2: 121 gives 157 (4x4 UNORM)
        // and 122 gives 159.
        table[kAstcFirst + i] = static_cast<VkFormat>(2 * (kAstcFirst + i) - 85);
        // The sRGB twin is one above: 135 gives 158 and 148 gives 184, the last 12x12 format.
        table[kAstcSrgbFirst + i] = static_cast<VkFormat>(2 * (kAstcSrgbFirst + i) - 112);
    }
    return table;
}

} // namespace

VkFormat VulkanFormat(uint32_t nvn_format) {
    static const std::array<VkFormat, kFormatCount> table = BuildTable();
    // The bound check lets callers pass an unchecked number; they must handle VK_FORMAT_UNDEFINED.
    return nvn_format < kFormatCount ? table[nvn_format] : VK_FORMAT_UNDEFINED;
}

} // namespace rt::nvn
