// The push constants of the FSR 1.0 upscaler's two passes, computed on the
// CPU once per frame: four records of four words for the edge-adaptive
// upsampling (EASU), one for the sharpening (RCAS). Each word holds the
// bits of a float or two packed halves.
#pragma once

#include "common/common_types.h"

namespace FSR {

// viewport: the shown part of the input, in input pixels; input: the
// input texture's size; output: the output's size; offset: the shown
// part's origin in input pixels.
void FsrEasuConOffset(u32* con0, u32* con1, u32* con2, u32* con3, float viewport_x, float viewport_y,
                      float input_size_x, float input_size_y, float output_size_x, float output_size_y,
                      float offset_x, float offset_y);

// sharpness in stops: 0 is the strongest, each stop halves it.
void FsrRcasCon(u32* con, float sharpness);

// A float as a 16-bit half, truncating; values beyond the half range give
// the largest finite half.
u16 FloatToHalf(float value);

} // namespace FSR
