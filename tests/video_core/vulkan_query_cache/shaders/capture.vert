#version 450
// Captures each vertex's position (16 bytes) into transform-feedback
// buffer 0 and draws it as a point.
layout(location = 0) in vec2 position;
layout(xfb_buffer = 0, xfb_stride = 16) out gl_PerVertex {
    layout(xfb_offset = 0) vec4 gl_Position;
    float gl_PointSize;
};
void main() {
    gl_Position = vec4(position, 0.0, 1.0);
    gl_PointSize = 1.0;
}
