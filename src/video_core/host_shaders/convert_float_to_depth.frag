#version 450

layout(binding = 0) uniform sampler2D color_texture;

void main() {
    const ivec2 coord = ivec2(gl_FragCoord.xy);
    gl_FragDepth = texelFetch(color_texture, coord, 0).r;
}
