/*
 * Computes on the CPU the colour that a window scaling filter gives at one normalised position.
 * Filter picks a helper by the filter value, and the helper reads the texture by integer index
 * (Texel) or by normalised position (Linear, Nearest), then combines the reads. The four cubic
 * kernels share FourTap and differ in their weight table alone, and Area is the one helper that
 * needs the window size. Texture turns bytes into floats once, on construction, and its reads
 * change nothing, so calls are independent. Results are neither clamped nor rounded to 8 bits;
 * that is left to the caller.
 */
#include "cpu_filters.h"

#include <algorithm>
#include <cmath>

namespace CpuFilters {
namespace {

// Vec4 is an alias of std::array, so argument-dependent lookup would search std. These operators
// are found because their callers sit in the same namespace.
Vec4 operator+(Vec4 a, const Vec4& b) {
    for (int i = 0; i < 4; ++i) a[i] += b[i];
    return a;
}
Vec4 operator-(Vec4 a, const Vec4& b) {
    for (int i = 0; i < 4; ++i) a[i] -= b[i];
    return a;
}
Vec4 operator*(float s, Vec4 a) {
    for (float& c : a) c *= s;
    return a;
}
// t = 0 gives a and t = 1 gives b; t is not clamped.
Vec4 Mix(const Vec4& a, const Vec4& b, float t) {
    return (1.0f - t) * a + t * b;
}
// Using floor keeps the result non-negative for positions left of the texture: -0.25 gives 0.75.
float Fract(float x) {
    return x - std::floor(x);
}

using Weights = std::array<std::array<float, 4>, 4>; // c0..c3, one entry per tap

// Covers a 4x4 texel kernel with four bilinear reads: on each axis the taps are merged in pairs,
// and each pair is read at one position between its two texels.
Vec4 FourTap(const Texture& t, float u, float v, const Weights& c) {
    // Evaluates one cubic polynomial per tap. With catmull_rom at x = 0.5 the weights are -0.0625,
    // 0.5625, 0.5625 and -0.0625, which sum to 1.
    const auto weights = [&c](float x) {
        std::array<float, 4> w{};
        for (int i = 0; i < 4; ++i) w[i] = c[0][i] + c[1][i] * x + c[2][i] * x * x + c[3][i] * x * x * x;
        return w;
    };
    const float sx = static_cast<float>(t.width), sy = static_cast<float>(t.height);
    // The half-texel shift puts texel centres on whole numbers. For width 64 and u = 0.5, ccx is
    // 31.5: texel 31 is the second tap and x is 0.5.
    const float ccx = u * sx - 0.5f, ccy = v * sy - 0.5f;
    const auto wx = weights(Fract(ccx)), wy = weights(Fract(ccy));
    // Centres of the first tap of each pair, in texels: texels 30 and 32 for the example above, so
    // 30.5 and 32.5.
    const std::array<float, 4> cc{std::floor(ccx) - 0.5f, std::floor(ccx) + 1.5f, std::floor(ccy) - 0.5f,
                                  std::floor(ccy) + 1.5f};
    const std::array<float, 4> s{wx[0] + wx[1], wx[2] + wx[3], wy[0] + wy[1], wy[2] + wy[3]};
    const std::array<float, 4> z{wx[1], wx[3], wy[1], wy[3]};
    const std::array<float, 4> div{sx, sx, sy, sy};
    std::array<float, 4> o{};
    // Moves from the pair's first texel towards its second by the second's share of the weight.
    // With b_spline at x = 0.5 that is 0.4792 / 0.5 = 0.958, so the bilinear read splits the two
    // texels in the ratio of their weights.
    for (int i = 0; i < 4; ++i) o[i] = (cc[i] + z[i] / s[i]) / div[i];
    // The share of the first pair, which is why the o[0] and o[2] reads are the second arguments
    // of Mix below.
    const float mx = s[0] / (s[0] + s[1]);
    const float my = s[2] / (s[2] + s[3]);
    return Mix(Mix(t.Linear(o[1], o[3]), t.Linear(o[0], o[3]), mx),
               Mix(t.Linear(o[1], o[2]), t.Linear(o[0], o[2]), mx), my);
}

Vec4 Spline1(const Texture& t, float u, float v) {
    const float r = static_cast<float>(t.width);
    // Bends the bilinear fraction with a smoothstep, so a single Linear read gives an eased blend.
    // For q = 10.25 the fraction 0.25 becomes 0.15625, while 0 and 0.5 stay as they are.
    const auto step = [r](float p) {
        const float q = p * r + 0.5f;
        const float f = Fract(q);
        return (std::floor(q) + f * f * (3.0f - 2.0f * f) - 0.5f) / r;
    };
    return t.Linear(step(u), step(v));
}

Vec4 Gaussian(const Texture& t, float u, float v) {
    constexpr std::array<float, 3> offsets{0.0f, 1.3846154f, 3.2307692f};
    // The centre weight plus twice the other two is 1, so a flat area keeps its colour.
    constexpr std::array<float, 3> weights{0.22702703f, 0.31621623f, 0.07027027f};
    const float nx = 1.0f / static_cast<float>(t.width), ny = 1.0f / static_cast<float>(t.height);
    const auto blur = [&](float dx, float dy, float stepx, float stepy) {
        Vec4 sum{};
        // Starts at 1 because the centre read is shared by all directions and added once at the
        // end.
        for (int i = 1; i < 3; ++i) {
            const float ox = offsets[i] * dx * stepx, oy = offsets[i] * dy * stepy;
            sum = sum + weights[i] * (t.Linear(u + ox, v + oy) + t.Linear(u - ox, v - oy));
        }
        return sum;
    };
    const Vec4 horizontal = blur(1, 0, nx, ny), vertical = blur(0, 1, nx, ny);
    // The negated y step turns the same blur onto the other diagonal.
    const Vec4 diagonal_a = blur(1, 1, nx, ny), diagonal_b = blur(1, 1, nx, -ny);
    return weights[0] * t.Linear(u, v) +
           Mix(Mix(horizontal, vertical, 0.5f), Mix(diagonal_a, diagonal_b, 0.5f), 0.5f);
}

Vec4 Lanczos(const Texture& t, float u, float v) {
    constexpr float pi = 3.1415927f;
    // The centre tap has distance 0, where the quotient would be 0 / 0; 1 is the limit there.
    const auto sinc = [](float x) { return x == 0.0f ? 1.0f : std::sin(pi * x) / (pi * x); };
    Vec4 sum{};
    float total = 0.0f;
    for (int j = -3; j <= 3; ++j) {
        for (int i = -3; i <= 3; ++i) {
            // Taps are half a texel apart, so the 7x7 grid reaches 1.5 texels each way.
            const float kx = static_cast<float>(i) / static_cast<float>(t.width) * 0.5f;
            const float ky = static_cast<float>(j) / static_cast<float>(t.height) * 0.5f;
            const float d = std::sqrt(kx * kx + ky * ky);
            const float w = sinc(d) / sinc(d / 3.0f);
            sum = sum + w * t.Linear(u + kx, v + ky);
            total += w;
        }
    }
    Vec4 colour = (1.0f / total) * sum;
    // Alpha is forced to opaque whatever the source holds.
    colour[3] = 1.0f;
    return colour;
}

// Compares the centre with its eight neighbours and shifts a single bilinear read away from the
// side that differs more.
Vec4 ScaleForce(const Texture& t, float u, float v) {
    const float sx = static_cast<float>(t.width), sy = static_cast<float>(t.height);
    const auto at = [&](int dx, int dy) { return t.Linear(u + dx / sx, v + dy / sy); };
    const Vec4 bl = at(-1, -1), bc = at(0, -1), br = at(1, -1), cl = at(-1, 0), cc = at(0, 0), cr = at(1, 0),
               tl = at(-1, 1), tc = at(0, 1), tr = at(1, 1);
    // Colour distance from a luma difference and two scaled colour differences; alpha is ignored.
    const auto dist = [](const Vec4& a, const Vec4& b) {
        const Vec4 d = a - b;
        const float y = d[0] * 0.2627f + d[1] * 0.6780f + d[2] * 0.0593f;
        const float cb = 0.531519f * (d[2] - y);
        const float cr_ = 0.67815f * (d[0] - y);
        return std::sqrt(y * y + cb * cb + cr_ * cr_);
    };
    // Entry i of dtl and entry i of dbr are opposite neighbours (tl with br, tc with bc, tr with
    // bl, cr with cl), so their difference below tells which side differs more.
    const std::array<float, 4> dtl{dist(cc, tl), dist(cc, tc), dist(cc, tr), dist(cc, cr)};
    const std::array<float, 4> dbr{dist(cc, br), dist(cc, bc), dist(cc, bl), dist(cc, cl)};
    float total = 0.0f;
    for (int i = 0; i < 4; ++i) total += dtl[i] + dbr[i];
    total *= 1.5f;
    // A neighbourhood equal to the centre has no direction, and the division by total below would
    // be 0 / 0.
    if (total == 0.0f) return cc;
    std::array<float, 4> d{};
    for (int i = 0; i < 4; ++i) d[i] = dtl[i] - dbr[i];
    const float offx = 1.5f * d[3] + 1.5f * (d[2] - d[0]);
    const float offy = 1.5f * d[1] + 1.5f * (d[2] + d[0]);
    // If only cr differs, by 0.2, total is 0.3, offx is 0.3 and limit is 1, so the read moves 0.3
    // texel to the left.
    const float limit = std::sqrt(offx * offx + offy * offy) / total;
    return t.Linear(u - std::clamp(offx, -limit, limit) / sx, v - std::clamp(offy, -limit, limit) / sy);
}

// Averages the source rectangle that one window pixel covers, weighting border texels by the part
// covered.
Vec4 Area(const Texture& t, float u, float v, float win_width, float win_height) {
    const float srcx = static_cast<float>(t.width), srcy = static_cast<float>(t.height);
    const float rangex = srcx / win_width, rangey = srcy / win_height;
    const float begx = u * srcx - rangex / 2, begy = v * srcy - rangey / 2;
    const float endx = begx + rangex, endy = begy + rangey;
    const int fbx = static_cast<int>(std::floor(begx)), fby = static_cast<int>(std::floor(begy));
    const int fex = static_cast<int>(std::floor(endx)), fey = static_cast<int>(std::floor(endy));
    const float w = 1 - Fract(begx), n = 1 - Fract(begy), e = Fract(endx), s = Fract(endy);
    // Clamping repeats the edge texel, where a plain Texel call would bring in black.
    const auto fetch = [&t](int x, int y) {
        return t.Texel(std::clamp(x, 0, t.width - 1), std::clamp(y, 0, t.height - 1));
    };
    Vec4 sum = n * w * fetch(fbx, fby) + n * e * fetch(fex, fby) + s * w * fetch(fbx, fey) + s * e * fetch(fex, fey);
    // Number of whole columns between the two border columns: a difference of 3 gives 2, and 1 or
    // 0 gives 0 because the cast truncates towards zero.
    const int xr = static_cast<int>(static_cast<float>(fex - fbx) - 0.5f);
    const int yr = static_cast<int>(static_cast<float>(fey - fby) - 0.5f);
    for (int x = fbx + 1; x <= fbx + xr; ++x) sum = sum + n * fetch(x, fby) + s * fetch(x, fey);
    for (int y = fby + 1; y <= fby + yr; ++y) {
        sum = sum + w * fetch(fbx, y) + e * fetch(fex, y);
        for (int x = fbx + 1; x <= fbx + xr; ++x) sum = sum + fetch(x, y);
    }
    // Adds up the same weights as the sum above. When the rectangle lies inside one texel, that
    // texel is counted several times and this division restores its colour.
    const float total = n * w + n * e + s * w + s * e + xr * (n + s) + yr * (w + e) + static_cast<float>(xr * yr);
    return (1.0f / total) * sum;
}

// The MMPX rules, in their order, over the nearest-sampled neighbourhood.
Vec4 Mmpx(const Texture& t, float u, float v) {
    const float ax = Fract(u * t.width), ay = Fract(v * t.height);
    const int cx = static_cast<int>(std::floor(u * t.width)), cy = static_cast<int>(std::floor(v * t.height));
    const auto X = [&](int dx, int dy) { return t.Texel(cx + dx, cy + dy); };
    // Exact float comparison works because equal bytes were divided by the same 255.
    const auto same = [](const Vec4& a, const Vec4& b) { return a == b; };
    const auto differs = [](const Vec4& a, const Vec4& b) { return !(a == b); };
    const auto luma = [](const Vec4& c) { return (c[0] * 0.2126f + c[1] * 0.7152f + c[2] * 0.0722f) * (1 - c[3]); };
    const auto avg = [](const Vec4& a, const Vec4& b) { return 0.5f * (a + b); };
    const Vec4 A = X(-1, -1), B = X(0, -1), C = X(1, -1), D = X(-1, 0), E = X(0, 0), F = X(1, 0), G = X(-1, 1),
               H = X(0, 1), I = X(1, 1);
    // A uniform 3x3 block is returned unchanged before the outer texels are read.
    if (same(E, A) && same(E, B) && same(E, C) && same(E, D) && same(E, F) && same(E, G) && same(E, H) &&
        same(E, I)) {
        return E;
    }
    const Vec4 P = X(0, -2), Q = X(-2, 0), R = X(2, 0), S = X(0, 2);
    const float lE = luma(E), lB = luma(B), lD = luma(D), lF = luma(F), lH = luma(H);
    const auto any3 = [&](const Vec4& e, const Vec4& a, const Vec4& b, const Vec4& c) {
        return same(e, a) || same(e, b) || same(e, c);
    };
    const auto all3 = [&](const Vec4& e, const Vec4& a, const Vec4& b, const Vec4& c) {
        return same(e, a) && same(e, b) && same(e, c);
    };
    const auto none3 = [&](const Vec4& e, const Vec4& a, const Vec4& b, const Vec4& c) {
        return differs(e, a) && differs(e, b) && differs(e, c);
    };
    // The four quarters of the magnified texel: J and K for the smaller y, L and M for the larger,
    // J and L for the smaller x. Each stays E unless a rule blends it.
    Vec4 J = E, K = E, L = E, M = E;
    if (same(D, B) && differs(D, H) && differs(D, F) && (lE >= lD || same(E, A)) && any3(E, A, C, G) &&
        (lE < lD || differs(A, D) || differs(E, P) || differs(E, Q)))
        J = avg(D, J);
    if (same(B, F) && differs(B, D) && differs(B, H) && (lE >= lB || same(E, C)) && any3(E, A, C, I) &&
        (lE < lB || differs(C, B) || differs(E, P) || differs(E, R)))
        K = avg(B, K);
    if (same(H, D) && differs(H, F) && differs(H, B) && (lE >= lH || same(E, G)) && any3(E, A, G, I) &&
        (lE < lH || differs(G, H) || differs(E, S) || differs(E, Q)))
        L = avg(H, L);
    if (same(F, H) && differs(F, B) && differs(F, D) && (lE >= lF || same(E, I)) && any3(E, C, G, I) &&
        (lE < lF || differs(I, H) || differs(E, R) || differs(E, S)))
        M = avg(F, M);
    // From here on a rule may read quarters already changed, so order matters. If M and K are
    // still E, M becomes half F and K, mixed with the new M, a quarter F.
    if (differs(E, F) && all3(E, C, I, D) && same(E, Q) && same(F, B) && same(F, H) && differs(F, X(3, 0))) {
        M = avg(M, F);
        K = avg(K, M);
    }
    if (differs(E, D) && all3(E, A, G, F) && same(E, R) && same(D, B) && same(D, H) && differs(D, X(-3, 0))) {
        L = avg(L, D);
        J = avg(J, L);
    }
    if (differs(E, H) && all3(E, G, I, B) && same(E, P) && same(H, D) && same(H, F) && differs(H, X(0, 3))) {
        M = avg(M, H);
        L = avg(L, M);
    }
    if (differs(E, B) && all3(E, A, C, H) && same(E, S) && same(B, D) && same(B, F) && differs(B, X(0, -3))) {
        K = avg(K, B);
        J = avg(J, K);
    }
    if (lB < lE && all3(E, G, H, I) && same(E, S) && none3(E, A, D, C) && differs(E, F)) {
        K = avg(K, B);
        J = avg(J, K);
    }
    if (lH < lE && all3(E, A, B, C) && same(E, P) && none3(E, D, G, I) && differs(E, F)) {
        M = avg(M, H);
        L = avg(L, M);
    }
    if (lF < lE && all3(E, A, D, G) && same(E, Q) && none3(E, B, C, I) && differs(E, H)) {
        M = avg(M, F);
        K = avg(K, M);
    }
    if (lD < lE && all3(E, C, F, I) && same(E, R) && none3(E, B, A, G) && differs(E, H)) {
        L = avg(L, D);
        J = avg(J, L);
    }
    // The remaining rules blend quarters with each other and not with neighbours, so they have no
    // effect while all four are equal.
    if (differs(H, B)) {
        if (none3(H, A, E, C)) {
            if (all3(H, G, F, R) && differs(H, D) && differs(H, X(2, -1))) L = avg(M, L);
            if (all3(H, I, D, Q) && differs(H, F) && differs(H, X(-2, -1))) M = avg(L, M);
        }
        if (none3(B, I, G, E)) {
            if (all3(B, A, F, R) && differs(B, D) && differs(B, X(2, 1))) J = avg(K, L);
            if (all3(B, C, D, Q) && differs(B, F) && differs(B, X(-2, 1))) K = avg(J, K);
        }
    }
    if (differs(F, D)) {
        if (none3(D, I, E, C)) {
            if (all3(D, A, H, S) && differs(D, B) && differs(D, X(1, 2))) J = avg(L, J);
            if (all3(D, G, B, P) && differs(D, H) && differs(D, X(1, 2))) L = avg(J, L);
        }
        if (none3(F, E, A, G)) {
            if (all3(F, C, H, S) && differs(F, B) && differs(F, X(-1, 2))) K = avg(M, K);
            if (all3(F, I, B, P) && differs(F, H) && differs(F, X(-1, -2))) M = avg(K, M);
        }
    }
    return ax < 0.5f ? (ay < 0.5f ? J : L) : (ay < 0.5f ? K : M);
}

} // namespace

Texture::Texture(const PresentFixture::Pixels& pixels)
    : width{static_cast<int>(pixels.width)}, height{static_cast<int>(pixels.height)} {
    // The count comes from the byte size, while Texel indexes by width and height, so pixels must
    // hold width x height x 4 bytes.
    texels.resize(pixels.bytes.size() / 4);
    for (std::size_t i = 0; i < texels.size(); ++i) {
        for (int c = 0; c < 4; ++c) texels[i][c] = pixels.bytes[i * 4 + c] / 255.0f;
    }
}

Vec4 Texture::Texel(int x, int y) const {
    // Checking x on its own matters: an x just past the row would otherwise land in the next row.
    if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 1};
    return texels[static_cast<std::size_t>(y) * width + x];
}

Vec4 Texture::Linear(float u, float v) const {
    // At u = 0.5 / width, x is 0 and the result is texel 0 alone; at u = 0, x is -0.5 and half the
    // result is the black outside.
    const float x = u * width - 0.5f, y = v * height - 0.5f;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - x0, fy = y - y0;
    return Mix(Mix(Texel(x0, y0), Texel(x0 + 1, y0), fx), Mix(Texel(x0, y0 + 1), Texel(x0 + 1, y0 + 1), fx), fy);
}

Vec4 Texture::Nearest(float u, float v) const {
    // floor sends a slightly negative position to -1, outside the texture; a bare cast would give
    // texel 0.
    return Texel(static_cast<int>(std::floor(u * width)), static_cast<int>(std::floor(v * height)));
}

Vec4 Filter(Settings::ScalingFilter filter, const Texture& texture, float u, float v, float win_width,
            float win_height) {
    using Settings::ScalingFilter;
    // Rows are powers of x and columns are taps. The first row sums to 1 and the others to 0, so
    // the weights sum to 1 at every x.
    static constexpr Weights catmull_rom{{{0, 1, 0, 0}, {-0.5f, 0, 0.5f, 0}, {1, -2.5f, 2, -0.5f},
                                          {-0.5f, 1.5f, -1.5f, 0.5f}}};
    static constexpr Weights zero_tangent{{{0, 1, 0, 0}, {-1, 0, 1, 0}, {2, -2, 1, -1}, {-1, 1, -1, 0.5f}}};
    // At x = 0 three taps already have weight (1/6, 2/3, 1/6), so this kernel softens even at a
    // texel centre.
    static constexpr Weights b_spline{{{1 / 6.0f, 2 / 3.0f, 1 / 6.0f, 0}, {-0.5f, 0, 0.5f, 0}, {0.5f, -1, 0.5f, 0},
                                       {-1 / 6.0f, 0.5f, -0.5f, 1 / 6.0f}}};
    static constexpr Weights mitchell{{{1 / 18.0f, 16 / 18.0f, 1 / 18.0f, 0}, {-0.5f, 0, 0.5f, 0},
                                       {15 / 18.0f, -2, 1.5f, -6 / 18.0f},
                                       {-7 / 18.0f, 21 / 18.0f, -21 / 18.0f, 7 / 18.0f}}};
    switch (filter) {
    case ScalingFilter::NearestNeighbor:
        return texture.Nearest(u, v);
    case ScalingFilter::Bicubic:
        return FourTap(texture, u, v, catmull_rom);
    case ScalingFilter::ZeroTangent:
        return FourTap(texture, u, v, zero_tangent);
    case ScalingFilter::BSpline:
        return FourTap(texture, u, v, b_spline);
    case ScalingFilter::Mitchell:
        return FourTap(texture, u, v, mitchell);
    case ScalingFilter::Spline1:
        return Spline1(texture, u, v);
    case ScalingFilter::Gaussian:
        return Gaussian(texture, u, v);
    case ScalingFilter::Lanczos:
        return Lanczos(texture, u, v);
    case ScalingFilter::ScaleForce:
        return ScaleForce(texture, u, v);
    case ScalingFilter::Area:
        return Area(texture, u, v, win_width, win_height);
    case ScalingFilter::Mmpx:
        return Mmpx(texture, u, v);
    // Bilinear, and values without a case of their own, end here.
    default:
        return texture.Linear(u, v);
    }
}

} // namespace CpuFilters
