#version 450
// Bilinear taps moved along a smoothstep between texel centres. The
// frame's width is the step of both axes.

layout(location = 0) in vec2 frag_tex_coord;
layout(location = 0) out vec4 color;
layout(binding = 0) uniform sampler2D frame;

void main() {
    const float r = float(textureSize(frame, 0).x);
    const vec2 q = frag_tex_coord * r + 0.5;
    color = texture(frame, (floor(q) + smoothstep(0.0, 1.0, fract(q)) - 0.5) / r);
}
