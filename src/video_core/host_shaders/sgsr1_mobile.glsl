// SGSR 1 (mobile), fragment stage: a 12-tap Lanczos-like filter on the
// green channel (as luminance) around pixels that sit on an edge, adding
// the sharpened detail to all three channels; with SGSR_EDGE_DIRECTION the
// taps are weighted along the local edge direction. Alpha is always 1.

layout(binding = 0) uniform sampler2D input_tex;

layout(push_constant) uniform Params {
    vec2 scale;
    vec2 size;
    vec2 resize_factor;
    float edge_sharpness;
};

layout(location = 0) in vec2 texcoord;

layout(location = 0) out vec4 frag_color;

const float kEdgeThreshold = 8.0 / 255.0;
const float kDeltaLimit = 23.0 / 255.0;

void main() {
    vec4 colour = textureLod(input_tex, texcoord, 0.0);
    const vec2 p = texcoord * size + vec2(-0.5, 0.5);
    const vec2 pixel = floor(p);
    const vec2 coord = pixel * scale;
    const vec2 pl = p - pixel;

    vec4 L = textureGather(input_tex, coord, 1);
    const float edge_vote = abs(L.z - L.y) + abs(colour.g - L.y) + abs(colour.g - L.z);
    if (edge_vote > kEdgeThreshold) {
        vec4 R = textureGather(input_tex, coord + vec2(2.0 * scale.x, 0.0), 1);
        const vec4 up = textureGather(input_tex, coord + vec2(scale.x, -scale.y), 1);
        const vec4 down = textureGather(input_tex, coord + vec2(scale.x, scale.y), 1);
        vec4 U = vec4(up.w, up.z, down.y, down.x);

        const float mean = (L.y + L.z + R.x + R.w) * 0.25;
        L -= mean;
        R -= mean;
        U -= mean;
        const float lo = min(min(L.y, L.z), min(R.x, R.w));
        const float hi = max(max(L.y, L.z), max(R.x, R.w));

        // (dx, dy) of each tap from the sample, and its deviation.
        const vec2 offsets[12] = vec2[12](
            vec2(pl.x, pl.y + 1.0), vec2(pl.x - 1.0, pl.y + 1.0), vec2(pl.x - 1.0, pl.y - 2.0),
            vec2(pl.x, pl.y - 2.0), vec2(pl.x + 1.0, pl.y - 1.0), vec2(pl.x, pl.y - 1.0), vec2(pl.x, pl.y),
            vec2(pl.x + 1.0, pl.y), vec2(pl.x - 1.0, pl.y - 1.0), vec2(pl.x - 2.0, pl.y - 1.0),
            vec2(pl.x - 2.0, pl.y), vec2(pl.x - 1.0, pl.y));
        const float deviations[12] = float[12](U.x, U.y, U.z, U.w, L.x, L.y, L.z, L.w, R.x, R.y, R.z, R.w);

        float sum_abs = 0.0;
        for (int i = 0; i < 12; ++i) {
            sum_abs += abs(deviations[i]);
        }
        float weight_sum = 0.0;
        float filtered_sum = 0.0;
#ifdef SGSR_EDGE_DIRECTION
        const float std_dev = (10.14185 / sum_abs) * (10.14185 / sum_abs);
        const float a = R.x - L.z;
        const float b = R.w - L.y;
        const vec2 delta_dir = vec2(a + b, a - b);
        const vec2 dir = delta_dir / sqrt(delta_dir.x * delta_dir.x + 3.075740e-05 + delta_dir.y * delta_dir.y);
        for (int i = 0; i < 12; ++i) {
            const vec2 d = offsets[i];
            const float c = deviations[i];
            const float e = d.x * dir.y + d.y * dir.x;
            const float x = d.x * d.x + d.y * d.y + e * e * (clamp(c * c * std_dev, 0.0, 1.0) * 0.7 - 1.0);
            // (x - 1)(x - 4)^3
            const float wA = x - 4.0;
            const float wB = x * wA - wA;
            const float w = wB * wA * wA;
            weight_sum += w;
            filtered_sum += w * c;
        }
#else
        const float std_dev = 2.181818 / sum_abs;
        for (int i = 0; i < 12; ++i) {
            const vec2 d = offsets[i];
            const float c = deviations[i];
            const float x = 0.55 * dot(d, d) + clamp(abs(c) * std_dev, 0.0, 1.0);
            weight_sum += 3.8125 * (x - 1.0) * (x - 4.0);
            filtered_sum += c;
        }
#endif
        const float filtered = filtered_sum / weight_sum;
        float delta = clamp(edge_sharpness * filtered, lo, hi) - (colour.g - mean);
        delta = clamp(delta, -kDeltaLimit, kDeltaLimit);
        colour.rgb = clamp(colour.rgb + delta, 0.0, 1.0);
    }
    frag_color = vec4(colour.rgb, 1.0);
}
