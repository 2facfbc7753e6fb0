#version 450
// FSR 1.0 EASU, FP16 variant.
#extension GL_GOOGLE_include_directive : require
#define FSR_FP16
#include "fidelityfx_fsr_types.glsl"
#include "fidelityfx_fsr_easu.glsl"
