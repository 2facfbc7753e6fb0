// The table of NVN formats by number, built once from runs of equal records.
#include "nvn/objects/formats.h"

#include <array>

namespace rt::nvn {

namespace {

// One more than the highest format number, 156, so that a format can index the table directly.
constexpr uint32_t kFormatCount = 157;

// `first` and `last` are both inclusive; a single format has them equal.
struct Run {
    uint32_t first;
    uint32_t last;
    FormatInfo info;
};

constexpr FormatInfo Plain(uint8_t bytes) { return {bytes, 1, 1, 0}; }
// Differs from Plain only in the last field, which is 1 for the depth and stencil formats 49 to
// 54.
constexpr FormatInfo DepthStencil(uint8_t bytes) { return {bytes, 1, 1, 1}; }
constexpr FormatInfo Blocks(uint8_t bytes, uint8_t width, uint8_t height) { return {bytes, width, height, 0}; }

constexpr Run kRuns[] = {
    {1, 4, Plain(1)},        {5, 9, Plain(2)},          {10, 12, Plain(4)},        {13, 16, Plain(2)},
    {17, 21, Plain(4)},      {22, 24, Plain(8)},        {25, 28, Plain(3)},        {29, 33, Plain(6)},
    {34, 36, Plain(12)},     {37, 40, Plain(4)},        {41, 45, Plain(8)},        {46, 48, Plain(16)},
    {49, 49, DepthStencil(1)}, {50, 50, DepthStencil(2)}, {51, 53, DepthStencil(4)}, {54, 54, DepthStencil(8)},
    {55, 56, Plain(4)},      {57, 60, Plain(2)},        {61, 64, Plain(4)},        {65, 66, Blocks(8, 4, 4)},
    {67, 68, Blocks(16, 4, 4)}, {69, 70, Blocks(8, 4, 4)}, {71, 72, Blocks(16, 4, 4)}, {73, 74, Blocks(8, 4, 4)},
    {75, 80, Blocks(16, 4, 4)}, {81, 82, Plain(1)},     {83, 84, Plain(2)},        {85, 86, Plain(4)},
    {87, 88, Plain(2)},      {89, 90, Plain(4)},        {91, 92, Plain(8)},        {93, 94, Plain(3)},
    {95, 96, Plain(6)},      {97, 98, Plain(12)},       {99, 100, Plain(4)},       {101, 102, Plain(8)},
    {103, 104, Plain(16)},   {105, 112, Plain(4)},      {113, 117, Plain(8)},      {118, 120, Plain(16)},
    {149, 152, Plain(2)},    {153, 156, Plain(4)},
};

// ASTC block shapes of formats 121-134, repeated for the sRGB set 135-148.
constexpr uint8_t kAstcShapes[14][2] = {{4, 4},  {5, 4},  {5, 5},  {6, 5},   {6, 6},   {8, 5},   {8, 6},
                                        {8, 8},  {10, 5}, {10, 6}, {10, 8},  {10, 10}, {12, 10}, {12, 12}};
// These 28 numbers, 121 to 148, are the gap kRuns leaves between 120 and 149.
constexpr uint32_t kAstcFirst = 121;
constexpr uint32_t kAstcSrgbFirst = 135;

// Entries start zeroed and are then filled from the runs and ASTC shapes. Evaluation happens at
// compile time, so a run past the table's end would fail to build.
constexpr std::array<FormatInfo, kFormatCount> BuildTable() {
    std::array<FormatInfo, kFormatCount> table{};
    for (const Run& run : kRuns) {
        for (uint32_t format = run.first; format <= run.last; ++format) table[format] = run.info;
    }
    for (uint32_t i = 0; i < 14; ++i) {
        // ASTC blocks take 16 bytes whatever their shape. For i = 2 the shape is 5x5, stored for
        // formats 123 and 137.
        const FormatInfo astc = Blocks(16, kAstcShapes[i][0], kAstcShapes[i][1]);
        table[kAstcFirst + i] = astc;
        table[kAstcSrgbFirst + i] = astc;
    }
    return table;
}

constexpr std::array<FormatInfo, kFormatCount> kFormats = BuildTable();

} // namespace

const FormatInfo* FindFormat(uint32_t format) {
    // The range check must come first, as it protects the index. Zero bytes mark an unfilled
    // entry, which is how format 0 yields null.
    if (format >= kFormatCount || kFormats[format].bytes == 0) return nullptr;
    // Points into the static table, so the caller does not own it and it stays valid.
    return &kFormats[format];
}

} // namespace rt::nvn
