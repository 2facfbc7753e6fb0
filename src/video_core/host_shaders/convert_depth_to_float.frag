#version 450

layout(binding = 0) uniform sampler2D depth_texture;

layout(location = 0) out float output_color;

void main() {
    const ivec2 coord = ivec2(gl_FragCoord.xy);
    output_color = texelFetch(depth_texture, coord, 0).r;
}
