#version 450
// FXAA: the classic edge filter. Blends along the local luminance gradient
// when the blend stays within the range of the pixel's neighbourhood;
// alpha is the source's.

layout(binding = 1) uniform sampler2D input_texture;

layout(location = 0) in vec4 pos_pos;

layout(location = 0) out vec4 frag_color;

const float kSpanMax = 8.0;
const float kReduceMul = 1.0 / 8.0;
const float kReduceMin = 1.0 / 128.0;

float Luma(vec3 colour) {
    return dot(colour, vec3(0.299, 0.587, 0.114));
}

vec3 Sample(vec2 at) {
    return textureLod(input_texture, at, 0.0).rgb;
}

void main() {
    const vec2 size = vec2(textureSize(input_texture, 0));
    const vec3 rgb_nw = textureLod(input_texture, pos_pos.zw, 0.0).rgb;
    const vec3 rgb_ne = textureLodOffset(input_texture, pos_pos.zw, 0.0, ivec2(1, 0)).rgb;
    const vec3 rgb_sw = textureLodOffset(input_texture, pos_pos.zw, 0.0, ivec2(0, 1)).rgb;
    const vec3 rgb_se = textureLodOffset(input_texture, pos_pos.zw, 0.0, ivec2(1, 1)).rgb;
    const vec3 rgb_m = Sample(pos_pos.xy);

    const float luma_nw = Luma(rgb_nw);
    const float luma_ne = Luma(rgb_ne);
    const float luma_sw = Luma(rgb_sw);
    const float luma_se = Luma(rgb_se);
    const float luma_m = Luma(rgb_m);
    const float luma_min = min(luma_m, min(min(luma_nw, luma_ne), min(luma_sw, luma_se)));
    const float luma_max = max(luma_m, max(max(luma_nw, luma_ne), max(luma_sw, luma_se)));

    vec2 dir = vec2(-((luma_nw + luma_ne) - (luma_sw + luma_se)), (luma_nw + luma_sw) - (luma_ne + luma_se));
    const float dir_reduce = max((luma_nw + luma_ne + luma_sw + luma_se) * (0.25 * kReduceMul), kReduceMin);
    const float rcp_dir_min = 1.0 / (min(abs(dir.x), abs(dir.y)) + dir_reduce);
    dir = clamp(dir * rcp_dir_min, vec2(-kSpanMax), vec2(kSpanMax)) / size;

    const vec3 rgb_a = 0.5 * (Sample(pos_pos.xy + dir * (1.0 / 3.0 - 0.5)) + Sample(pos_pos.xy + dir * (2.0 / 3.0 - 0.5)));
    const vec3 rgb_b = rgb_a * 0.5 + 0.25 * (Sample(pos_pos.xy - dir * 0.5) + Sample(pos_pos.xy + dir * 0.5));
    const float luma_b = Luma(rgb_b);
    const vec3 result = (luma_b < luma_min || luma_b > luma_max) ? rgb_a : rgb_b;
    frag_color = vec4(result, textureLod(input_texture, pos_pos.xy, 0.0).a);
}
