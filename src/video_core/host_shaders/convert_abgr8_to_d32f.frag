#version 450

layout(binding = 0) uniform sampler2D color_texture;

void main() {
    const ivec2 coord = ivec2(gl_FragCoord.xy);
    const vec4 color = texelFetch(color_texture, coord, 0);
    gl_FragDepth = color.r * (color.a + color.b + color.g) / 3.0;
}
