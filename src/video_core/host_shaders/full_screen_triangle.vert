#version 450
// One triangle covering the viewport; texcoord runs from tex_offset at the
// top-left corner to tex_offset + tex_scale at the bottom-right one.

layout(push_constant) uniform PushConstants {
    vec2 tex_scale;
    vec2 tex_offset;
};

layout(location = 0) out vec2 texcoord;

void main() {
    const float x = float((gl_VertexIndex & 1) << 2);
    const float y = float((gl_VertexIndex & 2) << 1);
    gl_Position = vec4(x - 1.0, y - 1.0, 0.0, 1.0);
    texcoord = fma(vec2(x, y) / 2.0, tex_scale, tex_offset);
}
