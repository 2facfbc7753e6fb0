#version 450
// ScaleForce in 32-bit floats.
#extension GL_GOOGLE_include_directive : require
#define real float
#define real2 vec2
#define real3 vec3
#define real4 vec4
#include "present_scaleforce_common.glsl"
