#version 450
// Morphological anti-aliasing, pass 1 of 3 (edge detection), vertex stage:
// one triangle covering the target, and the texture coordinates of the
// neighbours that the colour edge detection compares.

layout(binding = 0) uniform sampler2D input_tex;

layout(location = 0) out vec2 texcoord;
layout(location = 1) out vec4 offsets[3];

void main() {
    const float x = float((gl_VertexIndex & 1) << 2);
    const float y = float((gl_VertexIndex & 2) << 1);
    gl_Position = vec4(x - 1.0, y - 1.0, 0.0, 1.0);
    texcoord = vec2(x, y) / 2.0;

    const vec2 pixel = 1.0 / vec2(textureSize(input_tex, 0));
    offsets[0] = fma(pixel.xyxy, vec4(-1.0, 0.0, 0.0, -1.0), texcoord.xyxy); // left, top
    offsets[1] = fma(pixel.xyxy, vec4(1.0, 0.0, 0.0, 1.0), texcoord.xyxy);   // right, bottom
    offsets[2] = fma(pixel.xyxy, vec4(-2.0, 0.0, 0.0, -2.0), texcoord.xyxy); // left-left, top-top
}
