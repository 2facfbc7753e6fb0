#version 450
// FSR 1.0 EASU, FP32 variant.
#extension GL_GOOGLE_include_directive : require
#include "fidelityfx_fsr_types.glsl"
#include "fidelityfx_fsr_easu.glsl"
