#version 450
// Morphological anti-aliasing, pass 2 of 3: blending weights. For the top
// and left edge of each pixel it finds the line the edge belongs to (its
// length on either side and the crossing edges at its ends), looks up the
// area the reconstructed silhouette covers in the precomputed area texture
// and rounds the corners. Diagonal lines are looked for first and take
// precedence. Output: (this pixel takes from above, the pixel above takes
// from this one, this pixel takes from the left, the left pixel takes from
// this one).
//
// The search texture (64 x 16 texels of a 66 x 33 table, stored upside
// down) answers, for the four edges one bilinear fetch read at the end of a
// search, how many of the last two pixels (0, 1 or 2) still carry the line.

layout(binding = 0) uniform sampler2D edges_tex;
layout(binding = 1) uniform sampler2D area_tex;
layout(binding = 2) uniform sampler2D search_tex;

layout(location = 0) in vec2 texcoord;
layout(location = 1) in vec2 pixcoord;
layout(location = 2) in vec4 offsets[3];

layout(location = 0) out vec4 weights;

const int kMaxSearchStepsDiag = 16;
const float kCornerRounding = 25.0 / 100.0;
const float kAreaMaxDistance = 16.0;
const float kAreaMaxDistanceDiag = 20.0;
const vec2 kAreaPixelSize = 1.0 / vec2(160.0, 560.0);
const float kAreaSubtexSize = 1.0 / 7.0;
const vec2 kSearchSize = vec2(66.0, 33.0);
const vec2 kSearchPackedSize = vec2(64.0, 16.0);
// No subsample offsets (single-sample, no temporal jitter).
const vec4 kSubsampleIndices = vec4(0.0);

vec4 metrics; // (1 / width, 1 / height, width, height)

vec2 Edges(vec2 at) {
    return textureLod(edges_tex, at, 0.0).rg;
}

// ---- Diagonal lines --------------------------------------------------------

// Both edges of one bilinear fetch placed a quarter pixel right of the
// centre: the red channel mixes this pixel's and the right one's.
vec2 DecodeDiagBilinearAccess(vec2 e) {
    e.r = e.r * abs(5.0 * e.r - 5.0 * 0.75);
    return round(e);
}

vec4 DecodeDiagBilinearAccess(vec4 e) {
    e.rb = e.rb * abs(5.0 * e.rb - 5.0 * 0.75);
    return round(e);
}

// Follows a diagonal of pixels with both edges set; returns (steps,
// whether the last pixel still continued it) and the edges that ended it.
vec2 SearchDiag1(vec2 at, vec2 dir, out vec2 e) {
    vec4 coord = vec4(at, -1.0, 1.0);
    const vec3 t = vec3(metrics.xy, 1.0);
    e = vec2(0.0);
    while (coord.z < float(kMaxSearchStepsDiag - 1) && coord.w > 0.9) {
        coord.xyz = fma(t, vec3(dir, 1.0), coord.xyz);
        e = Edges(coord.xy);
        coord.w = dot(e, vec2(0.5));
    }
    return coord.zw;
}

// The same for the other diagonal, whose pixels pair a top edge with the
// right neighbour's left edge, both read by one fetch.
vec2 SearchDiag2(vec2 at, vec2 dir, out vec2 e) {
    vec4 coord = vec4(at, -1.0, 1.0);
    coord.x += 0.25 * metrics.x;
    const vec3 t = vec3(metrics.xy, 1.0);
    e = vec2(0.0);
    while (coord.z < float(kMaxSearchStepsDiag - 1) && coord.w > 0.9) {
        coord.xyz = fma(t, vec3(dir, 1.0), coord.xyz);
        e = DecodeDiagBilinearAccess(Edges(coord.xy));
        coord.w = dot(e, vec2(0.5));
    }
    return coord.zw;
}

vec2 AreaDiag(vec2 dist, vec2 e, float offset) {
    vec2 at = fma(vec2(kAreaMaxDistanceDiag), e, dist);
    at = fma(kAreaPixelSize, at, 0.5 * kAreaPixelSize);
    at.x += 0.5; // diagonal areas fill the right half
    at.y += kAreaSubtexSize * offset;
    return textureLod(area_tex, at, 0.0).rg;
}

vec2 CalculateDiagWeights(vec2 e) {
    vec2 result = vec2(0.0);
    vec4 d;
    vec2 end;
    if (e.r > 0.0) {
        d.xz = SearchDiag1(texcoord, vec2(-1.0, 1.0), end);
        d.x += float(end.y > 0.9);
    } else {
        d.xz = vec2(0.0);
    }
    d.yw = SearchDiag1(texcoord, vec2(1.0, -1.0), end);
    if (d.x + d.y > 2.0) {
        const vec4 coords = fma(vec4(-d.x + 0.25, d.x, d.y, -d.y - 0.25), metrics.xyxy, texcoord.xyxy);
        vec4 c;
        c.xy = textureLodOffset(edges_tex, coords.xy, 0.0, ivec2(-1, 0)).rg;
        c.zw = textureLodOffset(edges_tex, coords.zw, 0.0, ivec2(1, 0)).rg;
        c.yxwz = DecodeDiagBilinearAccess(c.xyzw);
        vec2 cc = fma(vec2(2.0), c.xz, c.yw);
        // A line whose end was not found has no crossing there.
        cc = mix(cc, vec2(0.0), step(vec2(0.9), d.zw));
        result += AreaDiag(d.xy, cc, kSubsampleIndices.z);
    }

    d.xz = SearchDiag2(texcoord, vec2(-1.0, -1.0), end);
    if (textureLodOffset(edges_tex, texcoord, 0.0, ivec2(1, 0)).r > 0.0) {
        d.yw = SearchDiag2(texcoord, vec2(1.0, 1.0), end);
        d.y += float(end.y > 0.9);
    } else {
        d.yw = vec2(0.0);
    }
    if (d.x + d.y > 2.0) {
        const vec4 coords = fma(vec4(-d.x, -d.x, d.y, d.y), metrics.xyxy, texcoord.xyxy);
        vec4 c;
        c.x = textureLodOffset(edges_tex, coords.xy, 0.0, ivec2(-1, 0)).g;
        c.y = textureLodOffset(edges_tex, coords.xy, 0.0, ivec2(0, -1)).r;
        c.zw = textureLodOffset(edges_tex, coords.zw, 0.0, ivec2(1, 0)).gr;
        vec2 cc = fma(vec2(2.0), c.xz, c.yw);
        cc = mix(cc, vec2(0.0), step(vec2(0.9), d.zw));
        result += AreaDiag(d.xy, cc, kSubsampleIndices.w).gr;
    }
    return result;
}

// ---- Horizontal and vertical lines -----------------------------------------

// Pixels (0, 1 or 2) of the last fetched pair that still carry the line;
// `offset` 0 for searches to the left or up, 0.5 to the right or down.
float SearchLength(vec2 e, float offset) {
    vec2 scale = kSearchSize * vec2(0.5, -1.0);
    vec2 bias = kSearchSize * vec2(offset, 1.0);
    scale += vec2(-1.0, 1.0);
    bias += vec2(0.5, -0.5);
    scale /= kSearchPackedSize;
    bias /= kSearchPackedSize;
    return 255.0 * textureLod(search_tex, fma(scale, e, bias), 0.0).r;
}

float SearchXLeft(vec2 at, float end) {
    vec2 e = vec2(0.0, 1.0);
    while (at.x > end && e.g > 0.8281 && e.r == 0.0) {
        e = Edges(at);
        at = fma(-vec2(2.0, 0.0), metrics.xy, at);
    }
    const float offset = 3.25 - SearchLength(e, 0.0);
    return fma(metrics.x, offset, at.x);
}

float SearchXRight(vec2 at, float end) {
    vec2 e = vec2(0.0, 1.0);
    while (at.x < end && e.g > 0.8281 && e.r == 0.0) {
        e = Edges(at);
        at = fma(vec2(2.0, 0.0), metrics.xy, at);
    }
    const float offset = 3.25 - SearchLength(e, 0.5);
    return fma(-metrics.x, offset, at.x);
}

float SearchYUp(vec2 at, float end) {
    vec2 e = vec2(1.0, 0.0);
    while (at.y > end && e.r > 0.8281 && e.g == 0.0) {
        e = Edges(at);
        at = fma(-vec2(0.0, 2.0), metrics.xy, at);
    }
    const float offset = 3.25 - SearchLength(e.gr, 0.0);
    return fma(metrics.y, offset, at.y);
}

float SearchYDown(vec2 at, float end) {
    vec2 e = vec2(1.0, 0.0);
    while (at.y < end && e.r > 0.8281 && e.g == 0.0) {
        e = Edges(at);
        at = fma(vec2(0.0, 2.0), metrics.xy, at);
    }
    const float offset = 3.25 - SearchLength(e.gr, 0.5);
    return fma(-metrics.y, offset, at.y);
}

// The area texture is laid out by the crossing patterns at the line's two
// ends (rounded, against bilinear precision) and the square roots of the
// distances.
vec2 Area(vec2 dist, float e1, float e2, float offset) {
    vec2 at = fma(vec2(kAreaMaxDistance), round(4.0 * vec2(e1, e2)), dist);
    at = fma(kAreaPixelSize, at, 0.5 * kAreaPixelSize);
    at.y = fma(kAreaSubtexSize, offset, at.y);
    return textureLod(area_tex, at, 0.0).rg;
}

// Less blending where the line ends in a corner rather than a step.
void DetectHorizontalCornerPattern(inout vec2 w, vec4 at, vec2 d) {
    const vec2 left_right = step(d.xy, d.yx);
    vec2 rounding = (1.0 - kCornerRounding) * left_right;
    rounding /= left_right.x + left_right.y;
    vec2 factor = vec2(1.0);
    factor.x -= rounding.x * textureLodOffset(edges_tex, at.xy, 0.0, ivec2(0, 1)).r;
    factor.x -= rounding.y * textureLodOffset(edges_tex, at.zw, 0.0, ivec2(1, 1)).r;
    factor.y -= rounding.x * textureLodOffset(edges_tex, at.xy, 0.0, ivec2(0, -2)).r;
    factor.y -= rounding.y * textureLodOffset(edges_tex, at.zw, 0.0, ivec2(1, -2)).r;
    w *= clamp(factor, 0.0, 1.0);
}

void DetectVerticalCornerPattern(inout vec2 w, vec4 at, vec2 d) {
    const vec2 left_right = step(d.xy, d.yx);
    vec2 rounding = (1.0 - kCornerRounding) * left_right;
    rounding /= left_right.x + left_right.y;
    vec2 factor = vec2(1.0);
    factor.x -= rounding.x * textureLodOffset(edges_tex, at.xy, 0.0, ivec2(1, 0)).g;
    factor.x -= rounding.y * textureLodOffset(edges_tex, at.zw, 0.0, ivec2(1, 1)).g;
    factor.y -= rounding.x * textureLodOffset(edges_tex, at.xy, 0.0, ivec2(-2, 0)).g;
    factor.y -= rounding.y * textureLodOffset(edges_tex, at.zw, 0.0, ivec2(-2, 1)).g;
    w *= clamp(factor, 0.0, 1.0);
}

void main() {
    const vec2 size = vec2(textureSize(edges_tex, 0));
    metrics = vec4(1.0 / size, size);
    weights = vec4(0.0);
    vec2 e = textureLod(edges_tex, texcoord, 0.0).rg;

    if (e.g > 0.0) { // edge at the top
        weights.rg = CalculateDiagWeights(e);
        if (weights.r == -weights.g) { // no diagonal line
            vec2 d;
            vec3 coords;
            coords.x = SearchXLeft(offsets[0].xy, offsets[2].x);
            coords.y = offsets[1].y; // a quarter pixel up, between the crossing edges
            d.x = coords.x;
            const float e1 = textureLod(edges_tex, coords.xy, 0.0).r;
            coords.z = SearchXRight(offsets[0].zw, offsets[2].y);
            d.y = coords.z;
            d = abs(round(fma(metrics.zz, d, -pixcoord.xx)));
            const vec2 sqrt_d = sqrt(d);
            const float e2 = textureLodOffset(edges_tex, coords.zy, 0.0, ivec2(1, 0)).r;
            weights.rg = Area(sqrt_d, e1, e2, kSubsampleIndices.y);
            coords.y = texcoord.y;
            DetectHorizontalCornerPattern(weights.rg, coords.xyzy, d);
        } else {
            e.r = 0.0; // a diagonal line already took the left edge too
        }
    }

    if (e.r > 0.0) { // edge at the left
        vec2 d;
        vec3 coords;
        coords.y = SearchYUp(offsets[1].xy, offsets[2].z);
        coords.x = offsets[0].x;
        d.x = coords.y;
        const float e1 = textureLod(edges_tex, coords.xy, 0.0).g;
        coords.z = SearchYDown(offsets[1].zw, offsets[2].w);
        d.y = coords.z;
        d = abs(round(fma(metrics.ww, d, -pixcoord.yy)));
        const vec2 sqrt_d = sqrt(d);
        const float e2 = textureLodOffset(edges_tex, coords.xz, 0.0, ivec2(0, 1)).g;
        weights.ba = Area(sqrt_d, e1, e2, kSubsampleIndices.x);
        coords.x = texcoord.x;
        DetectVerticalCornerPattern(weights.ba, coords.xyxz, d);
    }
}
