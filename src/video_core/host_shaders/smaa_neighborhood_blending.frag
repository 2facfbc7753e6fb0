#version 450
// Morphological anti-aliasing, pass 3 of 3: neighbourhood blending. Each
// pixel mixes with the neighbour across its strongest weighted edge, by
// one bilinear fetch between the two; pixels without weights are copied.

layout(binding = 0) uniform sampler2D input_tex;
layout(binding = 1) uniform sampler2D blend_tex;

layout(location = 0) in vec2 texcoord;
layout(location = 1) in vec4 offset;

layout(location = 0) out vec4 colour;

void main() {
    vec4 a;
    a.x = textureLod(blend_tex, offset.xy, 0.0).a; // right
    a.y = textureLod(blend_tex, offset.zw, 0.0).g; // bottom
    a.wz = textureLod(blend_tex, texcoord, 0.0).xz; // top, left
    if (dot(a, vec4(1.0)) < 1e-5) {
        colour = textureLod(input_tex, texcoord, 0.0);
        return;
    }

    const vec2 pixel = 1.0 / vec2(textureSize(input_tex, 0));
    const bool horizontal = max(a.x, a.z) > max(a.y, a.w);
    const vec4 blend_offset = horizontal ? vec4(a.x, 0.0, a.z, 0.0) : vec4(0.0, a.y, 0.0, a.w);
    vec2 weight = horizontal ? a.xz : a.yw;
    weight /= dot(weight, vec2(1.0));
    const vec4 coords = fma(blend_offset, vec4(pixel, -pixel), texcoord.xyxy);
    colour = weight.x * textureLod(input_tex, coords.xy, 0.0) + weight.y * textureLod(input_tex, coords.zw, 0.0);
}
