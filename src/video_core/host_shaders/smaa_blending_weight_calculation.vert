#version 450
// Morphological anti-aliasing, pass 2 of 3 (blending weights), vertex
// stage: one triangle covering the target, the pixel coordinate, the start
// points of the four line searches (placed between texels so that one
// bilinear fetch reads four edges) and where the searches end.

layout(binding = 0) uniform sampler2D edges_tex;

layout(location = 0) out vec2 texcoord;
layout(location = 1) out vec2 pixcoord;
layout(location = 2) out vec4 offsets[3];

const float kMaxSearchSteps = 32.0;

void main() {
    const float x = float((gl_VertexIndex & 1) << 2);
    const float y = float((gl_VertexIndex & 2) << 1);
    gl_Position = vec4(x - 1.0, y - 1.0, 0.0, 1.0);
    texcoord = vec2(x, y) / 2.0;

    const vec2 size = vec2(textureSize(edges_tex, 0));
    const vec2 pixel = 1.0 / size;
    pixcoord = texcoord * size;
    offsets[0] = fma(pixel.xyxy, vec4(-0.25, -0.125, 1.25, -0.125), texcoord.xyxy);
    offsets[1] = fma(pixel.xyxy, vec4(-0.125, -0.25, -0.125, 1.25), texcoord.xyxy);
    offsets[2] = fma(pixel.xxyy, vec4(-2.0, 2.0, -2.0, 2.0) * kMaxSearchSteps,
                     vec4(offsets[0].xz, offsets[1].yw));
}
