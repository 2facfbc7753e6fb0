#version 450

layout(binding = 0) uniform sampler2D depth_tex;

layout(location = 0) out vec4 color;

void main() {
    const ivec2 coord = ivec2(gl_FragCoord.xy);
    const float depth = texelFetch(depth_tex, coord, 0).r;
    color = vec4(depth, depth, depth, 1.0);
}
