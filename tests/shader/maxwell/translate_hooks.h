// Link-time hooks around the block translator for tests of structured
// control flow (the test binaries link with --wrap for these symbols):
// - a marker after each translated range, so an interpreter run shows which
//   code ranges executed, in order;
// - a mode that skips the instructions themselves, for shapes whose
//   instructions are not translated yet;
// - EXIT, BRX and JMX, until their translations land, emit nothing (their
//   translation outside fragment programs) instead of failing.
#pragma once

#include "common/common_types.h"

namespace Shader::Maxwell::Test {

enum class TranslateMode {
    Real,
    MarkersOnly,
};

struct TranslateHookSettings {
    TranslateMode mode{TranslateMode::Real};
    bool markers{false};
};

// The settings the hooks read (one test at a time).
TranslateHookSettings& TranslateHooks();

// Markers are WriteGlobal32 of the range's begin offset to this address.
inline constexpr u64 MARKER_ADDRESS{0x7e57'0000'0000ULL};

} // namespace Shader::Maxwell::Test
