// The copy engine's pitch-to-pitch copies: lines of one length at a source
// and a destination pitch, moved one after another, each read whole before
// it is written (MemoryManager::CopyBlock), the walk stopping at the first
// line that starts past the end of the address space. Memory is left as
// that walk leaves it, but only the lines whose bytes can still be seen are
// moved: lines writing nothing mapped are passed over, and where
// destination lines overlap one another only what later lines leave of
// each is copied, as long as no line reads what an earlier one wrote.
#pragma once

#include "common/common_types.h"

namespace Tegra {
class MemoryManager;
}

namespace Tegra::Engines::PitchLines {

struct Lines {
    u64 in;  // the first source line
    u64 out; // the first destination line
    s64 pitch_in;
    s64 pitch_out;
    u64 length; // bytes of a line
    u64 count;
};

// Moves the lines; a copy whose lines that count would still take more than
// kWorkBound of work is reported and skipped.
void Copy(MemoryManager& memory, const Lines& lines);

// Work of a copy: kVisitCost for each call that moves a line or a part of
// one, plus the bytes those calls move.
inline constexpr u64 kVisitCost = 4096;
inline constexpr u64 kWorkBound = u64{1} << 34;

} // namespace Tegra::Engines::PitchLines
