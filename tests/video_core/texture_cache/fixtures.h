// The pixel format fixtures: the design's format table and its texture
// descriptor lookup table, one row a line.
#pragma once

#include <string>
#include <vector>

#include "common/common_types.h"
#include "video_core/surface.h"

namespace TextureCacheTest {

struct FormatRow {
    u32 code;
    std::string name;
    u32 block_width;
    u32 block_height;
    u32 bits;
    std::string type; // color, depth, stencil, depth_stencil
};

struct LookupRow {
    u32 format;
    u32 red, green, blue, alpha;
    bool srgb;
    std::string name;
};

std::vector<FormatRow> ReadFormatTable();
std::vector<LookupRow> ReadLookupTable();

// The format of a name, by the formatter's names.
ZirerOvod::Surface::PixelFormat FormatNamed(const std::string& name);

} // namespace TextureCacheTest
