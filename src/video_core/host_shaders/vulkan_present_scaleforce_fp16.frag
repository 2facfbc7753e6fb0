#version 450
// ScaleForce in 16-bit floats, for devices with shaderFloat16.
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_shader_explicit_arithmetic_types_float16 : require
#define real float16_t
#define real2 f16vec2
#define real3 f16vec3
#define real4 f16vec4
#include "present_scaleforce_common.glsl"
