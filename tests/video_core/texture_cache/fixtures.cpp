/*
 * Loads the two text tables that the tests compare the video code against, and turns a format's
 * printed name back into its enum value. Both readers share one line filter, then split each kept
 * line on whitespace into a row. A table that cannot be opened, or a name no format prints as,
 * throws.
 */
#include "fixtures.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "video_core/texture_cache/formatter.h"

namespace TextureCacheTest {

namespace {

std::vector<std::string> DataLines(const char* path) {
    std::ifstream file(path);
    if (!file) {
        throw std::runtime_error(std::string("cannot open fixture ") + path);
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line[0] != '#') {
            lines.push_back(line);
        }
    }
    return lines;
}

} // namespace

std::vector<FormatRow> ReadFormatTable() {
    std::vector<FormatRow> rows;
    for (const std::string& line : DataLines(FORMAT_TABLE)) {
        std::istringstream in(line);
        FormatRow row;
        in >> row.code >> row.name >> row.block_width >> row.block_height >> row.bits >> row.type;
        rows.push_back(row);
    }
    return rows;
}

std::vector<LookupRow> ReadLookupTable() {
    std::vector<LookupRow> rows;
    for (const std::string& line : DataLines(FORMAT_LOOKUP_TABLE)) {
        std::istringstream in(line);
        LookupRow row;
        // Only the format code is read as hexadecimal. The base sticks to the stream, so it is set
        // back to decimal before the components. The flag goes through an int, so a nonzero number
        // counts as true.
        int srgb = 0;
        in >> std::hex >> row.format >> std::dec >> row.red >> row.green >> row.blue >> row.alpha >> srgb >> row.name;
        row.srgb = srgb != 0;
        rows.push_back(row);
    }
    return rows;
}

ZirerOvod::Surface::PixelFormat FormatNamed(const std::string& name) {
    for (u32 code = 0; code < ZirerOvod::Surface::NUM_PIXEL_FORMATS; ++code) {
        const auto format = static_cast<ZirerOvod::Surface::PixelFormat>(code);
        if (fmt::format("{}", format) == name) {
            return format;
        }
    }
    throw std::runtime_error("no pixel format named " + name);
}

} // namespace TextureCacheTest
