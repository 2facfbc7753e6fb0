#version 450
// A triangle covering the whole target, from the vertex index alone.
void main() {
    const vec2 corner = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
    gl_PointSize = 1.0;
}
