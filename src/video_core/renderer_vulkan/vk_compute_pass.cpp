#include "video_core/renderer_vulkan/vk_compute_pass.h"

#include "common/logging/log.h"

namespace Vulkan {

void ASTCDecoderPass::Assemble(Image&, const StagingBufferRef&,
                               std::span<const VideoCommon::SwizzleParameters>) {
    LOG_ERROR(Render_Vulkan, "The GPU ASTC decoder is not available; the image stays undecoded");
}

void BlockLinearUnswizzle3DPass::Unswizzle(Image&, const StagingBufferRef&,
                                           std::span<const VideoCommon::SwizzleParameters>, u32,
                                           u32) {
    LOG_ERROR(Render_Vulkan, "The GPU 3D unswizzle is not available; the image stays empty");
}

void MSAACopyPass::CopyImage(Image&, Image&, std::span<const VideoCommon::ImageCopy>, bool) {
    LOG_ERROR(Render_Vulkan, "Copies between sample counts are not available");
}

} // namespace Vulkan
