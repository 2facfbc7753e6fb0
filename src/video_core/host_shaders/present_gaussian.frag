#version 450
// A 17-tap Gaussian: linear-sampled 9-tap kernels along the two axes and
// the two diagonals, averaged.

layout(location = 0) in vec2 frag_tex_coord;
layout(location = 0) out vec4 color;
layout(binding = 0) uniform sampler2D frame;

const vec3 offsets = vec3(0.0, 1.3846154, 3.2307692);
const vec3 weights = vec3(0.22702703, 0.31621623, 0.07027027);

vec4 Blur(vec2 direction, vec2 step_size) {
    vec4 sum = vec4(0.0);
    for (int i = 1; i < 3; ++i) {
        const vec2 offset = offsets[i] * direction * step_size;
        sum += weights[i] * (texture(frame, frag_tex_coord + offset) + texture(frame, frag_tex_coord - offset));
    }
    return sum;
}

void main() {
    const vec2 n = 1.0 / vec2(textureSize(frame, 0));
    const vec4 horizontal = Blur(vec2(1.0, 0.0), n);
    const vec4 vertical = Blur(vec2(0.0, 1.0), n);
    const vec4 diagonal_a = Blur(vec2(1.0, 1.0), n);
    const vec4 diagonal_b = Blur(vec2(1.0, 1.0), n * vec2(1.0, -1.0));
    color = weights[0] * texture(frame, frag_tex_coord) +
            mix(mix(horizontal, vertical, 0.5), mix(diagonal_a, diagonal_b, 0.5), 0.5);
}
