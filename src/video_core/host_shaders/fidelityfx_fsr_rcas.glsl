// FSR 1.0 robust contrast-adaptive sharpening (RCAS), written from the
// published algorithm: a negative lobe on the four neighbours, as strong as
// the ring's range allows without leaving [0, 1], limited and scaled by
// the sharpness; alpha passes through. No noise reduction.

layout(binding = 0) uniform sampler2D input_tex;

layout(location = 0) in vec2 texcoord;

layout(location = 0) out vec4 frag_color;

const F1 kLobeLimit = F1(0.25 - 1.0 / 16.0);

F3 Load(ivec2 p) {
    return F3(texelFetch(input_tex, clamp(p, ivec2(0), textureSize(input_tex, 0) - 1), 0).rgb);
}

F3 Min3(F3 a, F3 b, F3 c) { return min(a, min(b, c)); }
F3 Max3(F3 a, F3 b, F3 c) { return max(a, max(b, c)); }

void main() {
    const ivec2 sp = ivec2(texcoord * vec2(textureSize(input_tex, 0)));
    //   b
    // d e f
    //   h
    const F3 b = Load(sp + ivec2(0, -1));
    const F3 d = Load(sp + ivec2(-1, 0));
    const F3 e = Load(sp);
    const F3 f = Load(sp + ivec2(1, 0));
    const F3 h = Load(sp + ivec2(0, 1));
    const F3 mn4 = min(Min3(b, d, f), h);
    const F3 mx4 = max(Max3(b, d, f), h);
    // How far the lobe may go before the result clips at 0 or at 1.
    const F2 peakC = F2(1.0, -1.0 * 4.0);
    const F3 hitMin = min(mn4, e) / (F1(4.0) * mx4);
    const F3 hitMax = (F3(peakC.x) - max(mx4, e)) / (F1(4.0) * mn4 + F3(peakC.y));
    const F3 lobeRGB = max(-hitMin, hitMax);
    const F1 lobe = max(-kLobeLimit, min(max(lobeRGB.r, max(lobeRGB.g, lobeRGB.b)), F1(0.0))) *
                    F1(uintBitsToFloat(Const0.x));
    const F1 rcpL = RcpMed(F1(4.0) * lobe + F1(1.0));
    const F3 colour = (lobe * b + lobe * d + lobe * h + lobe * f + e) * rcpL;
    const float alpha = texelFetch(input_tex, sp, 0).a;
    frag_color = vec4(vec3(colour), alpha);
}
