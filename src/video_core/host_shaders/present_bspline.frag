#version 450
// Cubic B-spline.
#extension GL_GOOGLE_include_directive : require
#define WEIGHTS_C0 vec4(1.0 / 6.0, 2.0 / 3.0, 1.0 / 6.0, 0.0)
#define WEIGHTS_C1 vec4(-0.5, 0.0, 0.5, 0.0)
#define WEIGHTS_C2 vec4(0.5, -1.0, 0.5, 0.0)
#define WEIGHTS_C3 vec4(-1.0 / 6.0, 0.5, -0.5, 1.0 / 6.0)
#include "present_bicubic_common.glsl"
