#version 450
// SGSR 1 upscaler, vertex stage: one triangle covering the target,
// mirrored on an axis whose crop extent is negative; texture coordinates
// run from 0 to the crop's size relative to the input.

layout(push_constant) uniform Params {
    vec2 scale;
    vec2 size;
    vec2 resize_factor;
    float edge_sharpness;
};

layout(location = 0) out vec2 texcoord;

void main() {
    const float x = float((gl_VertexIndex & 1) << 2);
    const float y = float((gl_VertexIndex & 2) << 1);
    gl_Position = vec4(x - 1.0, y - 1.0, 0.0, 1.0) * vec4(sign(resize_factor), 1.0, 1.0);
    texcoord = vec2(x, y) * abs(resize_factor) * 0.5;
}
