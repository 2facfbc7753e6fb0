// The draw-based blits and format conversions of the texture cache. Only
// its place in the runtime exists yet: the runtime keeps a reference for
// the blits and conversions that will use it.
#pragma once

namespace Vulkan {

class BlitImageHelper {
public:
    BlitImageHelper() = default;
    BlitImageHelper(const BlitImageHelper&) = delete;
    BlitImageHelper& operator=(const BlitImageHelper&) = delete;
};

} // namespace Vulkan
