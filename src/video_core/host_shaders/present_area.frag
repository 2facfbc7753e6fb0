#version 450
// Area (box) filter: the average of the frame texels that one window pixel
// covers, edge texels weighted by the part of them it covers. Fetches are
// clamped into the frame, so the last column's and row's zero-weight
// neighbours past the edge are never read.

struct ScreenRectVertex {
    vec2 position;
    vec2 tex_coord;
};

layout(push_constant) uniform PushConstants {
    mat4 modelview_matrix;
    ScreenRectVertex vertices[4];
};

layout(location = 0) in vec2 frag_tex_coord;
layout(location = 0) out vec4 color;
layout(binding = 0) uniform sampler2D frame;

ivec2 last_texel;

vec4 Fetch(int x, int y) {
    return texelFetch(frame, clamp(ivec2(x, y), ivec2(0), last_texel), 0);
}

void main() {
    const ivec2 isize = textureSize(frame, 0);
    last_texel = isize - 1;
    const vec2 src = vec2(isize);
    const vec2 win = vec2(vertices[1].position.x - vertices[0].position.x,
                          vertices[2].position.y - vertices[0].position.y);
    const vec2 range = src / win;
    const vec2 beg = frag_tex_coord * src - range / 2.0;
    const vec2 end = beg + range;
    const ivec2 fb = ivec2(floor(beg));
    const ivec2 fe = ivec2(floor(end));
    const float w = 1.0 - fract(beg.x);
    const float n = 1.0 - fract(beg.y);
    const float e = fract(end.x);
    const float s = fract(end.y);

    vec4 sum = n * w * Fetch(fb.x, fb.y) + n * e * Fetch(fe.x, fb.y) + s * w * Fetch(fb.x, fe.y) +
               s * e * Fetch(fe.x, fe.y);
    const int xr = int(float(fe.x - fb.x) - 0.5);
    const int yr = int(float(fe.y - fb.y) - 0.5);
    for (int x = fb.x + 1; x <= fb.x + xr; ++x) {
        sum += n * Fetch(x, fb.y) + s * Fetch(x, fe.y);
    }
    for (int y = fb.y + 1; y <= fb.y + yr; ++y) {
        sum += w * Fetch(fb.x, y) + e * Fetch(fe.x, y);
        for (int x = fb.x + 1; x <= fb.x + xr; ++x) {
            sum += Fetch(x, y);
        }
    }
    const float total = n * w + n * e + s * w + s * e + float(xr) * (n + s) + float(yr) * (w + e) +
                        float(xr * yr);
    color = sum / total;
}
