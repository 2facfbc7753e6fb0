/*
 * Runs a one-pixel crop of the screen as a shell command, gathers everything it prints and parses
 * the first "(r,g,b)" triple from that text.
 */
#include "screen_pixel.h"

#include <cstdio>
#include <string>

namespace VkBench {

std::optional<std::array<int, 3>> ScreenPixel(u32 x, u32 y) {
    const std::string command = "import -window root -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) +
                                " -depth 8 txt:- 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string output;
    std::array<char, 256> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
    pclose(pipe);
    // The numbers start 3 characters past the match; empty output has no match and gives none.
    const auto open = output.find(": (");
    if (open == std::string::npos) return std::nullopt;
    std::array<int, 3> rgb{};
    if (std::sscanf(output.c_str() + open + 3, "%d,%d,%d", &rgb[0], &rgb[1], &rgb[2]) != 3) return std::nullopt;
    return rgb;
}

} // namespace VkBench
