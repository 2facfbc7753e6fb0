// The draw log's frame and the program toggle, as the present sets them.
// For now they only keep their values for the draw translation to read.
#pragma once

#include <cstdint>

namespace rt::nvn {

// The frame whose draws are logged; 0 logs none.
void SetDrawLogFrame(uint64_t frame);
uint64_t DrawLogFrame();

// Flips whether the RT_NVN_TOGGLE_PROGRAMS dispatches are skipped; true
// when they are skipped now.
bool FlipToggledPrograms();

} // namespace rt::nvn
