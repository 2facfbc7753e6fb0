#version 450
// Morphological anti-aliasing, pass 3 of 3 (neighbourhood blending), vertex
// stage: one triangle covering the target and the coordinates of the right
// and bottom neighbours, whose weights belong to this pixel's edges.

layout(binding = 0) uniform sampler2D input_tex;

layout(location = 0) out vec2 texcoord;
layout(location = 1) out vec4 offset;

void main() {
    const float x = float((gl_VertexIndex & 1) << 2);
    const float y = float((gl_VertexIndex & 2) << 1);
    gl_Position = vec4(x - 1.0, y - 1.0, 0.0, 1.0);
    texcoord = vec2(x, y) / 2.0;

    const vec2 pixel = 1.0 / vec2(textureSize(input_tex, 0));
    offset = fma(pixel.xyxy, vec4(1.0, 0.0, 0.0, 1.0), texcoord.xyxy);
}
