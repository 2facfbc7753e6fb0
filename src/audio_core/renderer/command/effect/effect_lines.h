// The line buffers of the delay, the reverbs and the limiter. They belong to
// the DSP side and are found by the address of the effect's state area: only
// the DSP thread builds or frees them (when it initialises the effect), and a
// slot that changes type hands its lines over to be freed by the DSP thread
// before the next list runs, since the list running at that moment may still
// use them. The update thread never frees them.
#pragma once

#include <span>
#include <vector>

#include "common/common_types.h"

namespace AudioCore::Renderer {

struct EffectLines {
    std::vector<std::vector<s64>> lines;
};

// The longest line an effect builds (21.8 s at 48 kHz).
constexpr s64 kMaxLineLength = s64{1} << 20;

// A line length from the game's parameters: negative counts as 0, above
// kMaxLineLength is cut to it (logged once).
s64 BoundLineLength(s64 length);

// The lines of the state area, or null before the first initialisation.
EffectLines* CurrentLines(u8* state);

// DSP thread: frees the state's lines and builds new zeroed ones with these
// entry counts.
EffectLines& RebuildLines(u8* state, std::span<const s64> entry_counts);

// Update thread (a slot changing type or going away): takes the lines of the
// state area away; they are freed by FreeRetiredLines.
void RetireLines(u8* state);

// DSP thread, before a list runs: frees the lines of slots that changed type.
void FreeRetiredLines();

} // namespace AudioCore::Renderer
