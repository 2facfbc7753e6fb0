#version 450
// The window pass's quad: four window-pixel corners with their texture
// coordinates, drawn as a strip and mapped to clip space by the matrix.

struct ScreenRectVertex {
    vec2 position;
    vec2 tex_coord;
};

layout(push_constant) uniform PushConstants {
    mat4 modelview_matrix;
    ScreenRectVertex vertices[4];
};

layout(location = 0) out vec2 frag_tex_coord;

void main() {
    const int index = min(gl_VertexIndex, 3);
    const ScreenRectVertex vertex = vertices[index];
    gl_Position = modelview_matrix * vec4(vertex.position, 0.0, 1.0);
    frag_tex_coord = vertex.tex_coord;
}
