// Pixel formats and image types print by name through "{}" in log and
// assertion messages; the standard string specification (fill, alignment,
// width, precision) applies to the name.
#pragma once

#include <string_view>

#include <fmt/format.h>

#include "video_core/surface.h"
#include "video_core/texture_cache/types.h"

namespace VideoCommon {

// The enumerator's name; "Invalid" for values outside the enumeration.
std::string_view NameOf(ZirerOvod::Surface::PixelFormat format);
std::string_view NameOf(ImageType type);

} // namespace VideoCommon

template <>
struct fmt::formatter<ZirerOvod::Surface::PixelFormat> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(ZirerOvod::Surface::PixelFormat format, FormatContext& ctx) const {
        return fmt::formatter<std::string_view>::format(VideoCommon::NameOf(format), ctx);
    }
};

template <>
struct fmt::formatter<VideoCommon::ImageType> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(VideoCommon::ImageType type, FormatContext& ctx) const {
        return fmt::formatter<std::string_view>::format(VideoCommon::NameOf(type), ctx);
    }
};
