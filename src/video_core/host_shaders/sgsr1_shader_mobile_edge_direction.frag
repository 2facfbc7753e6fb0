#version 450
// SGSR 1, mobile form steered by the edge direction.
#extension GL_GOOGLE_include_directive : require
#define SGSR_EDGE_DIRECTION
#include "sgsr1_mobile.glsl"
