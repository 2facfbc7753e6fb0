// With debug asserts on, a format the lookup does not know ends the process
// with status 1 (the common logger's own soft-assertion hook).
#include <gtest/gtest.h>

#include "common/settings.h"
#include "video_core/texture_cache/format_lookup_table.h"

namespace {

using Tegra::Texture::ComponentType;
using Tegra::Texture::TextureFormat;

TEST(FormatLookupExit, MissExitsWithDebugAsserts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Settings::values.use_debug_asserts.SetValue(true);
            VideoCommon::PixelFormatFromTextureInfo(TextureFormat::R8, ComponentType::UNORM, ComponentType::UNORM,
                                                    ComponentType::UNORM, ComponentType::UNORM, true);
            std::exit(0);
        },
        testing::ExitedWithCode(1), "");
    // Without them the miss only reports.
    Settings::values.use_debug_asserts.SetValue(false);
    EXPECT_EQ(VideoCommon::PixelFormatFromTextureInfo(TextureFormat::R8, ComponentType::UNORM, ComponentType::UNORM,
                                                      ComponentType::UNORM, ComponentType::UNORM, true),
              ZirerOvod::Surface::PixelFormat::A8B8G8R8_UNORM);
}

} // namespace
