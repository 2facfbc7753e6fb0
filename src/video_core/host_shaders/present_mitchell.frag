#version 450
// Mitchell-Netravali (B = C = 1/3).
#extension GL_GOOGLE_include_directive : require
#define WEIGHTS_C0 vec4(1.0 / 18.0, 16.0 / 18.0, 1.0 / 18.0, 0.0)
#define WEIGHTS_C1 vec4(-0.5, 0.0, 0.5, 0.0)
#define WEIGHTS_C2 vec4(15.0 / 18.0, -2.0, 1.5, -6.0 / 18.0)
#define WEIGHTS_C3 vec4(-7.0 / 18.0, 21.0 / 18.0, -21.0 / 18.0, 7.0 / 18.0)
#include "present_bicubic_common.glsl"
