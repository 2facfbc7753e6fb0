// Texts naming images, views and framebuffers; the renderer gives them to
// its objects as debug names.
#pragma once

#include <string>

#include "video_core/texture_cache/image_base.h"
#include "video_core/texture_cache/image_view_base.h"
#include "video_core/texture_cache/render_targets.h"

namespace VideoCommon {

[[nodiscard]] std::string Name(const ImageBase& image);
[[nodiscard]] std::string Name(const ImageViewBase& image_view, GPUVAddr addr);
[[nodiscard]] std::string Name(const RenderTargets& render_targets);

} // namespace VideoCommon
