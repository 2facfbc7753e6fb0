#version 450
// Catmull-Rom.
#extension GL_GOOGLE_include_directive : require
#define WEIGHTS_C0 vec4(0.0, 1.0, 0.0, 0.0)
#define WEIGHTS_C1 vec4(-0.5, 0.0, 0.5, 0.0)
#define WEIGHTS_C2 vec4(1.0, -2.5, 2.0, -0.5)
#define WEIGHTS_C3 vec4(-0.5, 1.5, -1.5, 0.5)
#include "present_bicubic_common.glsl"
