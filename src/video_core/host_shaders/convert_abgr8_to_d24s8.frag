#version 450
#extension GL_ARB_shader_stencil_export : require
// Bytes R, G, B hold depth bits 0-23, byte A the stencil value.

layout(binding = 0) uniform sampler2D color_texture;

void main() {
    const ivec2 coord = ivec2(gl_FragCoord.xy);
    const uvec4 bytes = uvec4(texelFetch(color_texture, coord, 0) * 255.0);
    const uint value = bytes.r | (bytes.g << 8) | (bytes.b << 16) | (bytes.a << 24);
    gl_FragDepth = float(value & 0x00FFFFFFu) / 16777215.0;
    gl_FragStencilRefARB = int(value >> 24);
}
