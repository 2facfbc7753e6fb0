#version 450
// One sample of the frame; the sampler alone filters.

layout(location = 0) in vec2 frag_tex_coord;
layout(location = 0) out vec4 color;
layout(binding = 0) uniform sampler2D frame;

void main() {
    color = texture(frame, frag_tex_coord);
}
