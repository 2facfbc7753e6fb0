#version 450
// Morphological anti-aliasing, pass 1 of 3: colour edge detection. Writes
// (left edge, top edge) of the pixel, 1 where the largest per-channel
// difference to that neighbour reaches the threshold and is not dwarfed by
// a stronger edge nearby (local contrast adaptation). Pixels without edges
// write nothing.

layout(binding = 0) uniform sampler2D input_tex;

layout(location = 0) in vec2 texcoord;
layout(location = 1) in vec4 offsets[3];

layout(location = 0) out vec2 edges;

const float kThreshold = 0.05;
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
    const vec3 left = Colour(offsets[0].xy);
    const vec3 top = Colour(offsets[0].zw);
    vec4 delta;
    delta.x = Difference(centre, left);
    delta.y = Difference(centre, top);
    vec2 found = step(vec2(kThreshold), delta.xy);
    if (dot(found, vec2(1.0)) == 0.0) {
        discard;
    }

    delta.z = Difference(centre, Colour(offsets[1].xy));
    delta.w = Difference(centre, Colour(offsets[1].zw));
    vec2 largest = max(delta.xy, delta.zw);
    delta.z = Difference(left, Colour(offsets[2].xy));
    delta.w = Difference(top, Colour(offsets[2].zw));
    largest = max(largest, delta.zw);
    const float strongest = max(largest.x, largest.y);

    found *= step(strongest, kLocalContrastFactor * delta.xy);
    edges = found;
}
