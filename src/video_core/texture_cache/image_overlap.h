// How a new guest image relates to a cached one that overlaps it: the
// size, stride and subresource tests, overlap resolution into a merged
// image, blit format deduction, the copy lists of shrunk (rescaled) and
// reinterpreted images, and the alias links between two cached images.
#pragma once

#include <optional>

#include <boost/container/small_vector.hpp>

#include "common/common_types.h"
#include "video_core/texture_cache/image_base.h"
#include "video_core/texture_cache/image_info.h"
#include "video_core/texture_cache/types.h"

namespace VideoCommon {

// Bits that loosen the subresource tests.
enum class RelaxedOptions : u32 {
    Size = 1 << 0,    // compare aligned sizes instead of exact sizes
    Format = 1 << 1,  // any format with the same bytes per block
    Samples = 1 << 2, // ignore the sample count
    BrokenViews = 1 << 3, // judge views as on a device with broken texture views
};

constexpr RelaxedOptions operator|(RelaxedOptions a, RelaxedOptions b) noexcept {
    return static_cast<RelaxedOptions>(static_cast<u32>(a) | static_cast<u32>(b));
}
constexpr bool True(RelaxedOptions options, RelaxedOptions bits) noexcept {
    return (static_cast<u32>(options) & static_cast<u32>(bits)) != 0;
}

// The merged image a resolved overlap asks for.
struct OverlapResult {
    GPUVAddr gpu_addr;
    VAddr cpu_addr;
    SubresourceCount resources;
};

using ImageCopies = boost::container::small_vector<ImageCopy, 16>;

[[nodiscard]] bool IsBlockLinearSizeCompatible(const ImageInfo& lhs, const ImageInfo& rhs, u32 lhs_level,
                                               u32 rhs_level, bool strict_size) noexcept;
[[nodiscard]] bool IsBlockLinearSizeCompatibleBPPRelaxed(const ImageInfo& lhs, const ImageInfo& rhs, u32 lhs_level,
                                                         u32 rhs_level) noexcept;
[[nodiscard]] bool IsPitchLinearSameSize(const ImageInfo& lhs, const ImageInfo& rhs, bool strict_size) noexcept;
[[nodiscard]] bool IsLayerStrideCompatible(const ImageInfo& lhs, const ImageInfo& rhs) noexcept;

// The subresource of the cached image at which the candidate begins, when
// the candidate fits inside it as a view.
[[nodiscard]] std::optional<SubresourceBase> FindSubresource(const ImageInfo& candidate, const ImageBase& image,
                                                             GPUVAddr candidate_addr, RelaxedOptions options,
                                                             bool broken_views, bool native_bgr);
[[nodiscard]] bool IsSubresource(const ImageInfo& candidate, const ImageBase& image, GPUVAddr candidate_addr,
                                 RelaxedOptions options, bool broken_views, bool native_bgr);
// Whether the candidate covers a part of the cached image that a copy (not
// a view) can move: formats, samples and strides are not compared.
[[nodiscard]] bool IsSubCopy(const ImageInfo& candidate, const ImageBase& image, GPUVAddr candidate_addr);

[[nodiscard]] std::optional<OverlapResult> ResolveOverlap(const ImageInfo& new_info, GPUVAddr gpu_addr,
                                                          VAddr cpu_addr, const ImageBase& overlap,
                                                          bool strict_size, bool broken_views, bool native_bgr);

// A depth or stencil image on either side of a blit gives both sides its
// format. Either image may be null.
void DeduceBlitImages(ImageInfo& dst_info, ImageInfo& src_info, const ImageBase* dst, const ImageBase* src);

[[nodiscard]] ImageCopies MakeShrinkImageCopies(const ImageInfo& dst, const ImageInfo& src, SubresourceBase base,
                                                u32 up_scale = 1, u32 down_shift = 0);
[[nodiscard]] ImageCopies MakeReinterpretImageCopies(const ImageInfo& src, u32 up_scale = 1, u32 down_shift = 0);

// Links rhs, which lies inside lhs, to lhs by one copy list per direction.
// False, with both images unchanged, when rhs is no subresource of lhs.
bool AddImageAlias(ImageBase& lhs, ImageBase& rhs, ImageId lhs_id, ImageId rhs_id);

} // namespace VideoCommon
