#version 450
// Lanczos (a = 3) over 7x7 half-texel-spaced taps around the position;
// the output is opaque.

layout(location = 0) in vec2 frag_tex_coord;
layout(location = 0) out vec4 color;
layout(binding = 0) uniform sampler2D frame;

const float PI = 3.1415927;

float Sinc(float x) {
    return x == 0.0 ? 1.0 : sin(PI * x) / (PI * x);
}

void main() {
    const vec2 size = vec2(textureSize(frame, 0));
    vec3 sum = vec3(0.0);
    float total = 0.0;
    for (int j = -3; j <= 3; ++j) {
        for (int i = -3; i <= 3; ++i) {
            const vec2 k = vec2(float(i) / size.x, float(j) / size.y) * 0.5;
            const float d = length(k);
            const float w = Sinc(d) / Sinc(d / 3.0);
            sum += w * texture(frame, frag_tex_coord + k).rgb;
            total += w;
        }
    }
    color = vec4(sum / total, 1.0);
}
