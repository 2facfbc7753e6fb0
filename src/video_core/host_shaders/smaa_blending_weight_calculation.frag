#version 450
// Morphological anti-aliasing, pass 2 of 3: blending weights. For the top
// and left edge of each pixel it finds the line the edge belongs to (its
// length on either side and the crossing edges at its ends), looks up the
// area that the reconstructed silhouette covers in the precomputed area
// table, and rounds corners. Diagonal staircases are looked for first and
// take precedence. Output: (this pixel takes from above, the pixel above
// takes from this one, this pixel takes from the left, the left pixel
// takes from this one).
//
// The search table answers, for the four edges one bilinear fetch read at
// the end of a search, how many of the last two pixels still belong to
// the line; the area table is laid out as 7 subtextures of 80 rows (one per
// subsample offset; 0 here), orthogonal tiles of 16 x 16 texels on the
// left indexed by the two crossing patterns and the square roots of the
// distances, diagonal tiles of 20 x 20 on the right.

layout(binding = 0) uniform sampler2D edges_tex;
layout(binding = 1) uniform sampler2D area_tex;
layout(binding = 2) uniform sampler2D search_tex;

layout(location = 0) in vec2 texcoord;
layout(location = 1) in vec2 pixcoord;
layout(location = 2) in vec4 offsets[3];

layout(location = 0) out vec4 weights;

const int kMaxDiagSearchSteps = 16;
const float kCornerRounding = 25.0 / 100.0;
const float kAreaMaxDistance = 16.0;
const float kAreaMaxDistanceDiag = 20.0;
const vec2 kAreaPixel = 1.0 / vec2(160.0, 560.0);
const float kAreaSubtexture = 1.0 / 7.0;
const vec2 kSearchSize = vec2(66.0, 33.0);
const vec2 kSearchPackedSize = vec2(64.0, 16.0);
// Both edges of a pair set: 28/32 of a bilinear fetch and more.
const float kBothEdges = 0.8281;

vec4 metrics;

vec2 EdgesAt(vec2 at) {
    return textureLod(edges_tex, at, 0.0).rg;
}

// Edges of a whole pixel; coordinates outside repeat the border.
vec2 EdgesOf(ivec2 p) {
    return texelFetch(edges_tex, clamp(p, ivec2(0), ivec2(metrics.zw) - 1), 0).rg;
}

// ---- Diagonal lines --------------------------------------------------------

// Walks from p along dir over pixels that have both a left and a top edge
// (a staircase from bottom-left to top-right). Returns (steps taken over
// such pixels, 1 when the walk hit the step limit) and the edges of the
// pixel that ended it.
vec2 SearchDiagRising(ivec2 p, ivec2 dir, out vec2 end) {
    float steps = -1.0;
    float going = 1.0;
    end = vec2(0.0);
    while (steps < float(kMaxDiagSearchSteps - 1) && going > 0.9) {
        steps += 1.0;
        p += dir;
        end = EdgesOf(p);
        going = dot(end, vec2(0.5));
    }
    return vec2(steps, going);
}

// The same over pixels that have a top edge while their right neighbour
// has a left edge (a staircase from top-left to bottom-right); `end` is
// (right neighbour's left edge, the pixel's top edge).
vec2 SearchDiagFalling(ivec2 p, ivec2 dir, out vec2 end) {
    float steps = -1.0;
    float going = 1.0;
    end = vec2(0.0);
    while (steps < float(kMaxDiagSearchSteps - 1) && going > 0.9) {
        steps += 1.0;
        p += dir;
        end = vec2(EdgesOf(p + ivec2(1, 0)).r, EdgesOf(p).g);
        going = dot(end, vec2(0.5));
    }
    return vec2(steps, going);
}

vec2 AreaDiag(vec2 distance, vec2 pattern) {
    vec2 at = fma(vec2(kAreaMaxDistanceDiag), pattern, distance);
    at = fma(kAreaPixel, at, 0.5 * kAreaPixel);
    at.x += 0.5;
    return textureLod(area_tex, at, 0.0).rg;
}

// Weights of the top edge when it is part of a diagonal line of four
// pixels or more; zero otherwise.
vec2 DiagWeights(ivec2 p, vec2 e) {
    vec2 result = vec2(0.0);
    vec2 d;
    vec2 end;
    if (e.r > 0.0) {
        d.x = SearchDiagRising(p, ivec2(-1, 1), end).x;
        d.x += float(end.y > 0.9);
    } else {
        d.x = 0.0;
    }
    d.y = SearchDiagRising(p, ivec2(1, -1), end).x;
    if (d.x + d.y > 2.0) {
        result += AreaDiag(d, vec2(0.0));
    }

    d.x = SearchDiagFalling(p, ivec2(-1, -1), end).x;
    if (EdgesOf(p + ivec2(1, 0)).r > 0.0) {
        d.y = SearchDiagFalling(p, ivec2(1, 1), end).x;
        d.y += float(end.y > 0.9);
    } else {
        d.y = 0.0;
    }
    if (d.x + d.y > 2.0) {
        result += AreaDiag(d, vec2(0.0)).gr;
    }
    return result;
}

// ---- Horizontal and vertical lines -----------------------------------------

// How far the last fetched pair of pixels continues the line, from the
// search table (offset 0 for searches to the left or up, 0.5 for the others).
float SearchLength(vec2 e, float offset) {
    vec2 scale = kSearchSize * vec2(0.5, -1.0);
    vec2 bias = kSearchSize * vec2(offset, 1.0);
    scale += vec2(-1.0, 1.0);
    bias += vec2(0.5, -0.5);
    scale /= kSearchPackedSize;
    bias /= kSearchPackedSize;
    return textureLod(search_tex, fma(scale, e, bias), 0.0).r;
}

// Each search steps two pixels at a time, reading four edges per fetch,
// while both pixels of the pair carry the line and no edge crosses it.
float SearchXLeft(vec2 at, float end) {
    vec2 e = vec2(0.0, 1.0);
    while (at.x > end && e.g > kBothEdges && e.r == 0.0) {
        e = EdgesAt(at);
        at = fma(-vec2(2.0, 0.0), metrics.xy, at);
    }
    const float offset = fma(-(255.0 / 127.0), SearchLength(e, 0.0), 3.25);
    return fma(metrics.x, offset, at.x);
}

float SearchXRight(vec2 at, float end) {
    vec2 e = vec2(0.0, 1.0);
    while (at.x < end && e.g > kBothEdges && e.r == 0.0) {
        e = EdgesAt(at);
        at = fma(vec2(2.0, 0.0), metrics.xy, at);
    }
    const float offset = fma(-(255.0 / 127.0), SearchLength(e, 0.5), 3.25);
    return fma(-metrics.x, offset, at.x);
}

float SearchYUp(vec2 at, float end) {
    vec2 e = vec2(1.0, 0.0);
    while (at.y > end && e.r > kBothEdges && e.g == 0.0) {
        e = EdgesAt(at);
        at = fma(-vec2(0.0, 2.0), metrics.xy, at);
    }
    const float offset = fma(-(255.0 / 127.0), SearchLength(e.gr, 0.0), 3.25);
    return fma(metrics.y, offset, at.y);
}

float SearchYDown(vec2 at, float end) {
    vec2 e = vec2(1.0, 0.0);
    while (at.y < end && e.r > kBothEdges && e.g == 0.0) {
        e = EdgesAt(at);
        at = fma(vec2(0.0, 2.0), metrics.xy, at);
    }
    const float offset = fma(-(255.0 / 127.0), SearchLength(e.gr, 0.5), 3.25);
    return fma(-metrics.y, offset, at.y);
}

// The covered area for a line of the given square-rooted distances whose
// ends have crossing edges e1 and e2 (0, 0.25, 0.75 or 1 from a fetch a
// quarter pixel off the line).
vec2 Area(vec2 distance, float e1, float e2) {
    vec2 at = fma(vec2(kAreaMaxDistance), round(4.0 * vec2(e1, e2)), distance);
    at = fma(kAreaPixel, at, 0.5 * kAreaPixel);
    return textureLod(area_tex, at, 0.0).rg;
}

// Less blending where a line ends in a real corner rather than a step.
void HorizontalCorners(inout vec2 w, vec4 ends, vec2 d) {
    const vec2 left_right = step(d.xy, d.yx);
    vec2 rounding = (1.0 - kCornerRounding) * left_right;
    rounding /= left_right.x + left_right.y;
    vec2 factor = vec2(1.0);
    factor.x -= rounding.x * textureLodOffset(edges_tex, ends.xy, 0.0, ivec2(0, 1)).r;
    factor.x -= rounding.y * textureLodOffset(edges_tex, ends.zw, 0.0, ivec2(1, 1)).r;
    factor.y -= rounding.x * textureLodOffset(edges_tex, ends.xy, 0.0, ivec2(0, -2)).r;
    factor.y -= rounding.y * textureLodOffset(edges_tex, ends.zw, 0.0, ivec2(1, -2)).r;
    w *= clamp(factor, 0.0, 1.0);
}

void VerticalCorners(inout vec2 w, vec4 ends, vec2 d) {
    const vec2 left_right = step(d.xy, d.yx);
    vec2 rounding = (1.0 - kCornerRounding) * left_right;
    rounding /= left_right.x + left_right.y;
    vec2 factor = vec2(1.0);
    factor.x -= rounding.x * textureLodOffset(edges_tex, ends.xy, 0.0, ivec2(1, 0)).g;
    factor.x -= rounding.y * textureLodOffset(edges_tex, ends.zw, 0.0, ivec2(1, 1)).g;
    factor.y -= rounding.x * textureLodOffset(edges_tex, ends.xy, 0.0, ivec2(-2, 0)).g;
    factor.y -= rounding.y * textureLodOffset(edges_tex, ends.zw, 0.0, ivec2(-2, 1)).g;
    w *= clamp(factor, 0.0, 1.0);
}

vec2 HorizontalWeights() {
    vec3 coords;
    vec2 d;
    coords.x = SearchXLeft(offsets[0].xy, offsets[2].x);
    coords.y = offsets[1].y; // a quarter pixel up: tells the two crossing edges apart
    d.x = coords.x;
    const float e1 = EdgesAt(coords.xy).r;
    coords.z = SearchXRight(offsets[0].zw, offsets[2].y);
    d.y = coords.z;
    d = abs(round(fma(metrics.zz, d, -pixcoord.xx)));
    const float e2 = textureLodOffset(edges_tex, coords.zy, 0.0, ivec2(1, 0)).r;
    vec2 w = Area(sqrt(d), e1, e2);
    coords.y = texcoord.y;
    HorizontalCorners(w, coords.xyzy, d);
    return w;
}

vec2 VerticalWeights() {
    vec3 coords;
    vec2 d;
    coords.y = SearchYUp(offsets[1].xy, offsets[2].z);
    coords.x = offsets[0].x; // a quarter pixel left
    d.x = coords.y;
    const float e1 = EdgesAt(coords.xy).g;
    coords.z = SearchYDown(offsets[1].zw, offsets[2].w);
    d.y = coords.z;
    d = abs(round(fma(metrics.ww, d, -pixcoord.yy)));
    const float e2 = textureLodOffset(edges_tex, coords.xz, 0.0, ivec2(0, 1)).g;
    vec2 w = Area(sqrt(d), e1, e2);
    coords.x = texcoord.x;
    VerticalCorners(w, coords.xyxz, d);
    return w;
}

void main() {
    const vec2 size = vec2(textureSize(edges_tex, 0));
    metrics = vec4(1.0 / size, size);
    weights = vec4(0.0);
    vec2 e = EdgesAt(texcoord);

    if (e.g > 0.0) {
        // A diagonal has both kinds of edge, so looking from the top edge
        // finds every one; when found, its weights stand alone.
        weights.rg = DiagWeights(ivec2(pixcoord), e);
        if (weights.r == -weights.g) {
            weights.rg = HorizontalWeights();
        } else {
            e.r = 0.0;
        }
    }
    if (e.r > 0.0) {
        weights.ba = VerticalWeights();
    }
}
