#version 450
// FXAA, vertex stage: one triangle covering the target; passes the texture
// coordinate and the coordinate half a texel up and left of it.

layout(binding = 0) uniform sampler2D input_texture;

layout(location = 0) out vec4 pos_pos;

void main() {
    const vec2 positions[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    const vec2 position = positions[gl_VertexIndex % 3];
    gl_Position = vec4(position, 0.0, 1.0);
    const vec2 uv = (position + 1.0) / 2.0;
    const vec2 size = vec2(textureSize(input_texture, 0));
    pos_pos = vec4(uv, uv - 0.5 / size);
}
