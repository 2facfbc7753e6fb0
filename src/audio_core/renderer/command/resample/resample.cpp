/*
 * Converts 16-bit source samples to output samples at a Q15 step, either through polyphase filter
 * tables or by picking the nearest sample. The tables are expanded once from a few fixed rows, and
 * the step ratio selects one of three per tap count. For each output the top bits of the fraction
 * choose a row, the row weighs the samples from the current index on, and the step then moves both
 * index and fraction. The fraction belongs to the caller and must be carried from call to call to
 * keep the output continuous.
 */
#include "audio_core/renderer/command/resample/resample.h"

#include <cstddef>

#include "audio_core/renderer/command/mix_buffer_access.h"

namespace AudioCore::Renderer {
namespace {

constexpr u32 kPhases = 128;

// A table's fixed rows (phases 0, 1, 32 and 64, in 1/32768), from which the
// remaining rows are filled.
template <size_t Taps>
struct Anchors {
    std::array<s32, Taps> row0;
    std::array<s32, Taps> row1;
    std::array<s32, Taps> row32;
    std::array<s32, Taps> row64;
};

template <size_t Taps>
using Table = std::array<std::array<f32, Taps>, kPhases>;

template <size_t Taps>
std::array<s32, Taps> Reversed(const std::array<s32, Taps>& row) {
    std::array<s32, Taps> out{};
    for (size_t k = 0; k < Taps; ++k) {
        out[k] = row[Taps - 1 - k];
    }
    return out;
}

// Rows between two fixed rows blend them linearly by phase, then the
// largest tap takes the rounding so the row sums to exactly 1.0: each row stays a unity-gain low-pass interpolator, and the
// filter's character changes smoothly with the phase. The second half is
// the first mirrored, as the fixed rows are.
template <size_t Taps>
Table<Taps> BuildTable(const Anchors<Taps>& a, const std::array<s32, Taps>* last_row = nullptr) {
    std::array<std::array<s32, Taps>, kPhases> rows{};
    struct Fixed {
        u32 phase;
        std::array<s32, Taps> row;
    };
    // Phase p mirrors phase 127 - p, so 63 is row 64 reversed, 95 is row 32 reversed and 126 is
    // row 1 reversed. The list must stay in ascending phase order, because each pair of neighbours
    // bounds one blended stretch.
    const std::array<Fixed, 8> fixed{{{0, a.row0},
                                      {1, a.row1},
                                      {32, a.row32},
                                      {63, Reversed(a.row64)},
                                      {64, a.row64},
                                      {95, Reversed(a.row32)},
                                      {126, Reversed(a.row1)},
                                      {127, last_row ? *last_row : Reversed(a.row0)}}};
    for (size_t f = 0; f + 1 < fixed.size(); ++f) {
        const Fixed& lo = fixed[f];
        const Fixed& hi = fixed[f + 1];
        const u32 span = hi.phase - lo.phase;
        for (u32 p = lo.phase; p < hi.phase; ++p) {
            const u32 t = p - lo.phase;
            s64 sum = 0;
            size_t centre = 0;
            for (size_t k = 0; k < Taps; ++k) {
                const s64 num = s64{lo.row[k]} * (span - t) + s64{hi.row[k]} * t;
                // Rounds to nearest with halves away from zero, as the division truncates. With a
                // span of 31, -47 becomes (-47 - 15) / 31 = -2; adding 15 instead would give -1.
                rows[p][k] = static_cast<s32>((num >= 0 ? num + span / 2 : num - span / 2) / span);
                sum += rows[p][k];
                if (rows[p][k] > rows[p][centre]) {
                    centre = k;
                }
            }
            // At t of 0 the blend is the fixed row itself, which is kept as given; only blended
            // rows have their largest tap adjusted.
            if (t != 0) {
                rows[p][centre] += static_cast<s32>(32768 - sum);
            }
        }
    }
    // The loops stop short of each upper phase, so the last row is not written there and has to be
    // copied.
    rows[127] = fixed[7].row;
    Table<Taps> table{};
    for (u32 p = 0; p < kPhases; ++p) {
        for (size_t k = 0; k < Taps; ++k) {
            table[p][k] = static_cast<f32>(rows[p][k]) / 32768.0f;
        }
    }
    return table;
}

struct Tables {
    Table<4> normal[3];
    Table<8> high[3];
};

const Tables& GetTables() {
    static const Tables tables = [] {
        Tables t;
        // The last tap is -68 where mirroring row 0 would give 68, so this row is passed in
        // explicitly.
        static constexpr std::array<s32, 4> kNormal1Last{-5, 69, 32639, -68};
        t.normal[0] = BuildTable<4>({{6600, 19426, 6722, 3}, {6479, 19424, 6845, 9}, {3269, 18230, 10962, 317},
                                     {1221, 15064, 15185, 1266}});
        t.normal[1] = BuildTable<4>({{68, 32639, 69, -5}, {-200, 32630, 212, -15}, {-2133, 28226, 7153, -490},
                                     {-1459, 17787, 18151, -1495}},
                                    &kNormal1Last);
        t.normal[2] = BuildTable<4>({{3195, 26287, 3329, -32}, {3064, 26281, 3467, -34}, {371, 23462, 9135, -209},
                                     {-336, 16603, 16848, -332}});
        t.high[0] = BuildTable<8>({{-582, -23, 8740, 16386, 8833, 8, -590, 0},
                                   {-573, -54, 8647, 16385, 8925, 40, -598, -1},
                                   {-332, -717, 5838, 15782, 11718, 1346, -827, -41},
                                   {-145, -923, 3278, 14107, 14173, 3350, -922, -150}});
        t.high[1] = BuildTable<8>({{418, -2538, 6118, 24615, 6298, -2563, 417, 0},
                                   {420, -2512, 5939, 24611, 6479, -2588, 415, 1},
                                   {356, -1510, 1163, 22920, 12502, -2895, 173, 60},
                                   {191, -477, -1847, 18410, 18582, -1784, -505, 196}});
        t.high[2] = BuildTable<8>({{-12, 47, -134, 32767, 81, -16, 2, 0},
                                   {-26, 108, -345, 32760, 301, -79, 17, -1},
                                   {-261, 1319, -4555, 29078, 9075, -2483, 636, -76},
                                   {-207, 1292, -4674, 19809, 20148, -4719, 1307, -211}});
        return t;
    }();
    return tables;
}

// lut2 up to a ratio of 1.0, lut1 up to 42597/32768, lut0 above.
size_t TableIndex(s64 ratio) {
    return ratio <= 0x8000 ? 2 : (ratio <= 0xA665 ? 1 : 0);
}

void Advance(s64& fraction, s64 ratio, size_t& index) {
    // With fraction 0x6000 and ratio 0xC000 the sum is 73728: the index moves by 2 and 0x2000
    // stays as the new fraction.
    fraction += ratio;
    index += static_cast<size_t>(fraction >> 15);
    fraction &= 0x7FFF;
}

template <size_t Taps>
void ResampleInterpolated(std::span<s32> output, std::span<const s16> input, s64 ratio, s64& fraction,
                          const Table<Taps>& table) {
    size_t index = 0;
    for (s32& out : output) {
        // The top seven of the fraction's 15 bits are the phase, so 0x4000, half a sample, selects
        // row 64. The mask keeps the row in range even if the caller's first fraction is larger
        // than 15 bits.
        const auto& row = table[static_cast<size_t>((fraction >> 8) & 127)];
        s64 sum = 0;
        for (size_t k = 0; k < Taps; ++k) {
            // Taps beyond the end of the input count as silence instead of reading past the span.
            // At phase 0 the heaviest tap is the second of four or the fourth of eight, so the
            // output trails the index by that many samples of history.
            const s16 sample = index + k < input.size() ? input[index + k] : s16{0};
            // Each product keeps eight fraction bits until the whole sum is shifted back: 1000 at
            // a weight of 0.5 adds 128000, which gives 500.
            sum += SaturateToS64(static_cast<f32>(sample) * row[k] * 256.0f);
        }
        out = static_cast<s32>(sum >> 8);
        Advance(fraction, ratio, index);
    }
}

void ResampleLowQuality(std::span<s32> output, std::span<const s16> input, s64 ratio, s64& fraction) {
    // At a ratio of exactly 1.0 the samples are copied one to one, and the fraction is neither
    // consulted nor changed.
    if (ratio == 0x8000) {
        for (size_t i = 0; i < output.size(); ++i) {
            output[i] = i < input.size() ? input[i] : 0;
        }
        return;
    }
    size_t index = 0;
    for (s32& out : output) {
        // From half a sample on, the next sample is the nearer one. Starting at fraction 0 with
        // ratio 0x6000, the outputs take input samples 0, 1, 2 and 2.
        const size_t at = index + (fraction >= 0x4000 ? 1 : 0);
        out = at < input.size() ? input[at] : 0;
        Advance(fraction, ratio, index);
    }
}

} // namespace

std::span<const f32> ResampleRow(SrcQuality quality, s64 ratio, u32 phase) {
    const Tables& tables = GetTables();
    if (quality == SrcQuality::High) {
        // The span points into the static tables and stays valid after the call. Low quality has
        // no table and receives the 4-tap row.
        return tables.high[TableIndex(ratio)][phase % kPhases];
    }
    return tables.normal[TableIndex(ratio)][phase % kPhases];
}

// The number of source samples passed over is not returned. From a fraction of 0, 240 outputs at
// ratio 0xC000 move 360 samples forward.
void Resample(std::span<s32> output, std::span<const s16> input, s64 ratio, s64& fraction, SrcQuality quality) {
    const Tables& tables = GetTables();
    switch (quality) {
    case SrcQuality::Medium:
        ResampleInterpolated<4>(output, input, ratio, fraction, tables.normal[TableIndex(ratio)]);
        break;
    case SrcQuality::High:
        ResampleInterpolated<8>(output, input, ratio, fraction, tables.high[TableIndex(ratio)]);
        break;
    case SrcQuality::Low:
        ResampleLowQuality(output, input, ratio, fraction);
        break;
    }
}

} // namespace AudioCore::Renderer
