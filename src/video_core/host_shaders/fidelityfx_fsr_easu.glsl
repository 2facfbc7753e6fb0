// FSR 1.0 edge-adaptive spatial upsampling (EASU), written from the
// published algorithm: a 12-tap kernel around the output pixel's position
// in the input, shaped by the local luma gradient (direction and
// stretch) into a windowed lobe, then clamped to the range of the four
// nearest texels to avoid ringing.

layout(binding = 0) uniform sampler2D input_tex;

layout(location = 0) in vec2 texcoord;

layout(location = 0) out vec4 frag_color;

// Adds one tap: its offset rotated into the edge direction and scaled by
// the stretch, weighted by the lobe (lanczos-like, clipped at `clp`).
void EasuTap(inout F3 aC, inout F1 aW, F2 off, F2 dir, F2 len, F1 lob, F1 clp, F3 c) {
    F2 v;
    v.x = off.x * dir.x + off.y * dir.y;
    v.y = off.x * -dir.y + off.y * dir.x;
    v *= len;
    F1 d2 = v.x * v.x + v.y * v.y;
    d2 = min(d2, clp);
    F1 wB = F1(2.0 / 5.0) * d2 + F1(-1.0);
    F1 wA = lob * d2 + F1(-1.0);
    wB *= wB;
    wA *= wA;
    wB = F1(25.0 / 16.0) * wB + F1(-(25.0 / 16.0 - 1.0));
    const F1 w = wB * wA;
    aC += c * w;
    aW += w;
}

// Accumulates direction and length from one of the four bilinear corners
// around the sample, weighted by that corner's bilinear weight.
void EasuSet(inout F2 dir, inout F1 len, F2 pp, bool biS, bool biT, bool biU, bool biV, F1 lA, F1 lB, F1 lC,
             F1 lD, F1 lE) {
    F1 w = F1(0.0);
    if (biS) w = (F1(1.0) - pp.x) * (F1(1.0) - pp.y);
    if (biT) w = pp.x * (F1(1.0) - pp.y);
    if (biU) w = (F1(1.0) - pp.x) * pp.y;
    if (biV) w = pp.x * pp.y;
    const F1 dc = lD - lC;
    const F1 cb = lC - lB;
    F1 lenX = max(abs(dc), abs(cb));
    lenX = RcpLo(lenX);
    const F1 dirX = lD - lB;
    dir.x += dirX * w;
    lenX = clamp(abs(dirX) * lenX, F1(0.0), F1(1.0));
    lenX *= lenX;
    len += lenX * w;
    const F1 ec = lE - lC;
    const F1 ca = lC - lA;
    F1 lenY = max(abs(ec), abs(ca));
    lenY = RcpLo(lenY);
    const F1 dirY = lE - lA;
    dir.y += dirY * w;
    lenY = clamp(abs(dirY) * lenY, F1(0.0), F1(1.0));
    lenY *= lenY;
    len += lenY * w;
}

F4 GatherR(vec2 p) { return F4(textureGather(input_tex, p, 0)); }
F4 GatherG(vec2 p) { return F4(textureGather(input_tex, p, 1)); }
F4 GatherB(vec2 p) { return F4(textureGather(input_tex, p, 2)); }

F3 Easu(uvec2 ip) {
    vec2 pp = vec2(ip) * uintBitsToFloat(Const0.xy) + uintBitsToFloat(Const0.zw);
    const vec2 fp = floor(pp);
    pp -= fp;
    // Taps, named by their place around f (the texel up-left of the sample):
    //    b c
    //  e f g h
    //  i j k l
    //    n o
    const vec2 p0 = fp * uintBitsToFloat(Const1.xy) + uintBitsToFloat(Const1.zw);
    const vec2 p1 = p0 + uintBitsToFloat(Const2.xy);
    const vec2 p2 = p0 + uintBitsToFloat(Const2.zw);
    const vec2 p3 = p0 + uintBitsToFloat(Const3.xy);
    const F4 bczzR = GatherR(p0), bczzG = GatherG(p0), bczzB = GatherB(p0);
    const F4 ijfeR = GatherR(p1), ijfeG = GatherG(p1), ijfeB = GatherB(p1);
    const F4 klhgR = GatherR(p2), klhgG = GatherG(p2), klhgB = GatherB(p2);
    const F4 zzonR = GatherR(p3), zzonG = GatherG(p3), zzonB = GatherB(p3);
    // Luma times two.
    const F4 bczzL = bczzB * F1(0.5) + (bczzR * F1(0.5) + bczzG);
    const F4 ijfeL = ijfeB * F1(0.5) + (ijfeR * F1(0.5) + ijfeG);
    const F4 klhgL = klhgB * F1(0.5) + (klhgR * F1(0.5) + klhgG);
    const F4 zzonL = zzonB * F1(0.5) + (zzonR * F1(0.5) + zzonG);
    const F1 bL = bczzL.x, cL = bczzL.y, iL = ijfeL.x, jL = ijfeL.y, fL = ijfeL.z, eL = ijfeL.w;
    const F1 kL = klhgL.x, lL = klhgL.y, hL = klhgL.z, gL = klhgL.w, oL = zzonL.z, nL = zzonL.w;

    F2 dir = F2(0.0);
    F1 len = F1(0.0);
    const F2 ppf = F2(pp);
    EasuSet(dir, len, ppf, true, false, false, false, bL, eL, fL, gL, jL);
    EasuSet(dir, len, ppf, false, true, false, false, cL, fL, gL, hL, kL);
    EasuSet(dir, len, ppf, false, false, true, false, fL, iL, jL, kL, nL);
    EasuSet(dir, len, ppf, false, false, false, true, gL, jL, kL, lL, oL);

    // Normalised direction; no gradient means the x axis.
    const F2 dir2 = dir * dir;
    F1 dirR = dir2.x + dir2.y;
    const bool zro = dirR < F1(1.0 / 32768.0);
    dirR = RsqLo(dirR);
    dirR = zro ? F1(1.0) : dirR;
    dir.x = zro ? F1(1.0) : dir.x;
    dir *= F2(dirR);
    // Edge strength, squared.
    len = len * F1(0.5);
    len *= len;
    // Stretch along the edge: 1 on the axes, sqrt 2 on diagonals.
    const F1 stretch = (dir.x * dir.x + dir.y * dir.y) * RcpLo(max(abs(dir.x), abs(dir.y)));
    const F2 len2 = F2(F1(1.0) + (stretch - F1(1.0)) * len, F1(1.0) + F1(-0.5) * len);
    const F1 lob = F1(0.5) + F1((1.0 / 4.0 - 0.04) - 0.5) * len;
    const F1 clp = RcpLo(lob);

    const F3 f = F3(ijfeR.z, ijfeG.z, ijfeB.z), g = F3(klhgR.w, klhgG.w, klhgB.w);
    const F3 j = F3(ijfeR.y, ijfeG.y, ijfeB.y), k = F3(klhgR.x, klhgG.x, klhgB.x);
    const F3 min4 = min(min(f, g), min(j, k));
    const F3 max4 = max(max(f, g), max(j, k));

    F3 aC = F3(0.0);
    F1 aW = F1(0.0);
    EasuTap(aC, aW, F2(0.0, -1.0) - ppf, dir, len2, lob, clp, F3(bczzR.x, bczzG.x, bczzB.x)); // b
    EasuTap(aC, aW, F2(1.0, -1.0) - ppf, dir, len2, lob, clp, F3(bczzR.y, bczzG.y, bczzB.y)); // c
    EasuTap(aC, aW, F2(-1.0, 1.0) - ppf, dir, len2, lob, clp, F3(ijfeR.x, ijfeG.x, ijfeB.x)); // i
    EasuTap(aC, aW, F2(0.0, 1.0) - ppf, dir, len2, lob, clp, j);                              // j
    EasuTap(aC, aW, F2(0.0, 0.0) - ppf, dir, len2, lob, clp, f);                              // f
    EasuTap(aC, aW, F2(-1.0, 0.0) - ppf, dir, len2, lob, clp, F3(ijfeR.w, ijfeG.w, ijfeB.w)); // e
    EasuTap(aC, aW, F2(1.0, 1.0) - ppf, dir, len2, lob, clp, k);                              // k
    EasuTap(aC, aW, F2(2.0, 1.0) - ppf, dir, len2, lob, clp, F3(klhgR.y, klhgG.y, klhgB.y)); // l
    EasuTap(aC, aW, F2(2.0, 0.0) - ppf, dir, len2, lob, clp, F3(klhgR.z, klhgG.z, klhgB.z)); // h
    EasuTap(aC, aW, F2(1.0, 0.0) - ppf, dir, len2, lob, clp, g);                              // g
    EasuTap(aC, aW, F2(1.0, 2.0) - ppf, dir, len2, lob, clp, F3(zzonR.z, zzonG.z, zzonB.z)); // o
    EasuTap(aC, aW, F2(0.0, 2.0) - ppf, dir, len2, lob, clp, F3(zzonR.w, zzonG.w, zzonB.w)); // n
    return min(max4, max(min4, aC * (F1(1.0) / aW)));
}

void main() {
    const F3 colour = Easu(uvec2(gl_FragCoord.xy));
    frag_color = vec4(vec3(colour), textureLod(input_tex, texcoord, 0.0).a);
}
