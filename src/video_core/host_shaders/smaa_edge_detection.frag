#version 450
// Morphological anti-aliasing, pass 1 of 3: colour edge detection. Writes
// (left edge, top edge) of the pixel: 1 where the largest per-channel
// difference to that neighbour reaches the threshold and is at least half
// the largest difference around the pixel (local contrast adaptation).
// Pixels without edges write nothing.

layout(binding = 0) uniform sampler2D input_tex;

layout(location = 0) in vec2 texcoord;
layout(location = 1) in vec4 offsets[3];

layout(location = 0) out vec2 edges;

const vec2 kThreshold = vec2(0.05);
const float kLocalContrastFactor = 2.0;

float Difference(vec3 a, vec3 b) {
    const vec3 t = abs(a - b);
    return max(max(t.r, t.g), t.b);
}

vec3 Colour(vec2 at) {
    return textureLod(input_tex, at, 0.0).rgb;
}

void main() {
    const vec3 centre = Colour(texcoord);
    vec4 delta;
    delta.x = Difference(centre, Colour(offsets[0].xy)); // left
    delta.y = Difference(centre, Colour(offsets[0].zw)); // top
    vec2 found = step(kThreshold, delta.xy);
    if (dot(found, vec2(1.0)) == 0.0) {
        discard;
    }

    delta.z = Difference(centre, Colour(offsets[1].xy)); // right
    delta.w = Difference(centre, Colour(offsets[1].zw)); // bottom
    float max_delta = max(max(max(delta.x, delta.y), delta.z), delta.w);
    delta.z = Difference(centre, Colour(offsets[2].xy)); // left of left
    delta.w = Difference(centre, Colour(offsets[2].zw)); // above top
    max_delta = max(max(max_delta, delta.z), delta.w);

    found *= step(max_delta / kLocalContrastFactor, delta.xy);
    edges = found;
}
