#version 450
// Reads generic attribute 0 to offset the full-target triangle.
layout(location = 0) in float offset;
void main() {
    const vec2 corner = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    gl_Position = vec4(corner * 2.0 - 1.0 + offset, 0.0, 1.0);
    gl_PointSize = 1.0;
}
