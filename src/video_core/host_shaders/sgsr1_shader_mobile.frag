#version 450
// SGSR 1, mobile form.
#extension GL_GOOGLE_include_directive : require
#include "sgsr1_mobile.glsl"
