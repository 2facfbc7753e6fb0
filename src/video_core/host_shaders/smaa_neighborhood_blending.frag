#version 450
// Morphological anti-aliasing, pass 3 of 3: neighbourhood blending. A pixel
// with blending weights mixes with the neighbour across its strongest
// weighted edge (in linear light, gamma 2.2); pixels without weights are
// copied.

layout(binding = 0) uniform sampler2D input_tex;
layout(binding = 1) uniform sampler2D blend_tex;

layout(location = 0) in vec2 texcoord;
layout(location = 1) in vec4 offset; // right neighbour, bottom neighbour

layout(location = 0) out vec4 colour;

void main() {
    vec4 a;
    a.xz = textureLod(blend_tex, texcoord, 0.0).xz; // own top and left edges
    a.y = textureLod(blend_tex, offset.zw, 0.0).g;  // the bottom pixel's top edge
    a.w = textureLod(blend_tex, offset.xy, 0.0).a;  // the right pixel's left edge
    if (dot(a, vec4(1.0)) < 1e-5) {
        colour = textureLod(input_tex, texcoord, 0.0);
        return;
    }

    // Up to four lines cross a pixel; the strongest weight per axis wins,
    // then the stronger axis.
    vec2 direction;
    direction.x = a.w > a.z ? a.w : -a.z; // right vs. left
    direction.y = a.y > a.x ? a.y : -a.x; // bottom vs. top
    if (abs(direction.x) > abs(direction.y)) {
        direction.y = 0.0;
    } else {
        direction.x = 0.0;
    }

    const vec2 pixel = 1.0 / vec2(textureSize(input_tex, 0));
    vec4 own = textureLod(input_tex, texcoord, 0.0);
    vec4 across = textureLod(input_tex, texcoord + sign(direction) * pixel, 0.0);
    const float s = max(abs(direction.x), abs(direction.y));
    own.rgb = pow(own.rgb, vec3(2.2));
    across.rgb = pow(across.rgb, vec3(2.2));
    vec4 mixed = mix(own, across, s);
    mixed.rgb = pow(mixed.rgb, vec3(1.0 / 2.2));
    colour = mixed;
}
