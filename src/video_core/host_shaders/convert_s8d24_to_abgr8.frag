#version 450
// A depth of 1.0 scales to 2^32, past the range of the conversion: it
// saturates to all ones.

layout(binding = 0) uniform sampler2D depth_tex;
layout(binding = 1) uniform usampler2D stencil_tex;

layout(location = 0) out vec4 color;

void main() {
    const ivec2 coord = ivec2(gl_FragCoord.xy);
    const float depth_value = textureLod(depth_tex, vec2(coord), 0).r;
    const uint depth = depth_value >= 1.0 ? 0xFFFFFFFFu : uint(depth_value * 4294967296.0);
    const uint stencil = textureLod(stencil_tex, vec2(coord), 0).r;
    color = vec4(uvec4((depth >> 24) & 0xFFu, (depth >> 16) & 0xFFu, (depth >> 8) & 0xFFu, stencil)) / 255.0;
}
