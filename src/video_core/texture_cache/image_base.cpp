/*
 * Works out a cached image's layout at construction and answers questions about it afterwards. The
 * constructor derives sizes and the level or slice offsets from the descriptor, and TryFindBase
 * searches those tables to turn a GPU address into a level and layer. Views sit in two parallel
 * vectors that InsertView extends and FindView searches. The remaining functions use the state
 * flags to decide on downloads, outdated overlap marks and the staging size.
 */
#include "video_core/texture_cache/image_base.h"

#include <algorithm>

#include "common/logging/log.h"

namespace VideoCommon {

ImageMapView::ImageMapView(GPUVAddr gpu_addr_, VAddr cpu_addr_, size_t size_, ImageId image_id_)
    : gpu_addr{gpu_addr_}, cpu_addr{cpu_addr_}, size{size_}, image_id{image_id_} {}

// Members initialise in the order the struct declares them, so cpu_end_addr can use
// guest_size_bytes only because that field is declared earlier.
ImageBase::ImageBase(const ImageInfo& info_, GPUVAddr gpu_addr_, VAddr cpu_addr_)
    : info{info_}, guest_size_bytes{CalculateGuestSizeInBytes(info_)},
      unswizzled_size_bytes{CalculateUnswizzledSizeBytes(info_)},
      converted_size_bytes{CalculateConvertedSizeBytes(info_)}, gpu_addr{gpu_addr_}, cpu_addr{cpu_addr_},
      cpu_end_addr{cpu_addr_ + guest_size_bytes}, mip_level_offsets{CalculateMipLevelOffsets(info_)} {
    if (info.type == ImageType::e3D) {
        slice_offsets = CalculateSliceOffsets(info);
        slice_subresources = CalculateSliceSubresources(info);
    }
}

// guest_size_bytes stays 0, so TryFindBase resolves no address in a null image.
ImageBase::ImageBase(const NullImageParams&) {}

std::optional<SubresourceBase> ImageBase::TryFindBase(GPUVAddr addr) const noexcept {
    if (addr < gpu_addr) {
        return std::nullopt;
    }
    const u64 diff = addr - gpu_addr;
    // The end address starts no subresource of this image.
    if (diff >= guest_size_bytes) {
        return std::nullopt;
    }
    if (info.type == ImageType::e3D) {
        const auto it = std::ranges::find(slice_offsets, diff);
        if (it == slice_offsets.end()) {
            return std::nullopt;
        }
        return slice_subresources[static_cast<size_t>(it - slice_offsets.begin())];
    }
    // With a stride of 0x8000 and level 1 at 0x6000, a diff of 0xE000 gives layer 1 and offset
    // 0x6000, hence level 1. A stride of 0 puts everything in layer 0.
    const u64 layer = info.layer_stride != 0 ? diff / info.layer_stride : 0;
    const u64 offset = info.layer_stride != 0 ? diff % info.layer_stride : diff;
    if (layer >= static_cast<u64>(std::max(info.resources.layers, 0))) {
        return std::nullopt;
    }
    // Table entries past the image's own level count are not searched, so a level it lacks cannot
    // match.
    const auto levels = static_cast<size_t>(std::clamp<s32>(info.resources.levels, 0, MAX_MIP_LEVELS));
    const auto end = mip_level_offsets.begin() + static_cast<std::ptrdiff_t>(levels);
    const auto it = std::find(mip_level_offsets.begin(), end, offset);
    if (it == end) {
        return std::nullopt;
    }
    return SubresourceBase{
        .level = static_cast<s32>(it - mip_level_offsets.begin()),
        .layer = static_cast<s32>(layer),
    };
}

ImageViewId ImageBase::FindView(const ImageViewInfo& view_info) const noexcept {
    const auto it = std::ranges::find(view_infos, view_info);
    if (it == view_infos.end()) {
        return ImageViewId{};
    }
    return view_ids[static_cast<size_t>(it - view_infos.begin())];
}

// Both vectors must grow together, since FindView applies an index found in one to the other.
// Duplicates are not checked for.
void ImageBase::InsertView(const ImageViewInfo& view_info, ImageViewId image_view_id) {
    view_infos.push_back(view_info);
    view_ids.push_back(image_view_id);
}

bool ImageBase::IsSafeDownload() const noexcept {
    // Writing back while CpuDirty is set would overwrite newer guest data.
    if (!HasFlag(ImageFlagBits::GpuDirty) || HasFlag(ImageFlagBits::CpuDirty)) {
        return false;
    }
    if (info.samples > 1) {
        LOG_WARNING(HW_GPU, "MSAA image downloads are not implemented");
        return false;
    }
    return true;
}

void ImageBase::CheckBadOverlapState() {
    // The flag goes only with the last overlap, so this belongs after entries are removed.
    if (HasFlag(ImageFlagBits::OverlapConflict) && overlaps.empty()) {
        flags &= ~ImageFlagBits::OverlapConflict;
    }
}

void ImageBase::CheckAliasState() {
    if (HasFlag(ImageFlagBits::Aliased) && aliases.empty()) {
        flags &= ~ImageFlagBits::Aliased;
    }
}

u64 MapSizeBytes(const ImageBase& image) noexcept {
    // Tested first, so it wins when Converted is set as well.
    if (image.HasFlag(ImageFlagBits::GpuDecodeUpload)) {
        return image.guest_size_bytes;
    }
    if (image.HasFlag(ImageFlagBits::Converted)) {
        return image.converted_size_bytes;
    }
    return image.unswizzled_size_bytes;
}

} // namespace VideoCommon
