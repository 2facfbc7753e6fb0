// The texture cache runtime's compute passes: the ASTC decoder, the
// unswizzle of 3D block-linear BCn textures and the copy between images of
// different sample counts. Their shaders are not built yet: the passes are
// constructed where the runtime wants them, and each use reports that the
// work was not done (so the caller is never told an upload succeeded).
#pragma once

#include <span>

#include "common/common_types.h"
#include "video_core/texture_cache/image_base.h"
#include "video_core/texture_cache/image_swizzle.h"

namespace Vulkan {

class DescriptorPool;
class Device;
class Image;
class MemoryAllocator;
class Scheduler;
class StagingBufferPool;
class UpdateDescriptorQueue;
struct StagingBufferRef;

class ASTCDecoderPass {
public:
    explicit ASTCDecoderPass(const Device&, Scheduler&, DescriptorPool&, StagingBufferPool&,
                             UpdateDescriptorQueue&, MemoryAllocator&) {}

    void Assemble(Image& image, const StagingBufferRef& map,
                  std::span<const VideoCommon::SwizzleParameters> swizzles);
};

class BlockLinearUnswizzle3DPass {
public:
    explicit BlockLinearUnswizzle3DPass(const Device&, Scheduler&, DescriptorPool&,
                                        StagingBufferPool&, UpdateDescriptorQueue&) {}

    void Unswizzle(Image& image, const StagingBufferRef& map,
                   std::span<const VideoCommon::SwizzleParameters> swizzles, u32 z_start,
                   u32 z_count);
};

class MSAACopyPass {
public:
    explicit MSAACopyPass(const Device&, Scheduler&, DescriptorPool&, StagingBufferPool&,
                          UpdateDescriptorQueue&) {}

    void CopyImage(Image& dst_image, Image& src_image,
                   std::span<const VideoCommon::ImageCopy> copies, bool msaa_to_non_msaa);
};

} // namespace Vulkan
