// Cubic resampling in four bilinear taps: the 4x4 kernel of the weight
// matrix below is folded into the positions between texels. The including
// shader defines WEIGHTS_C0 .. WEIGHTS_C3 (the polynomial's coefficient
// vectors, one component per tap).

layout(location = 0) in vec2 frag_tex_coord;
layout(location = 0) out vec4 color;
layout(binding = 0) uniform sampler2D frame;

vec4 Weights(float x) {
    return WEIGHTS_C0 + WEIGHTS_C1 * x + WEIGHTS_C2 * (x * x) + WEIGHTS_C3 * (x * x * x);
}

void main() {
    const vec2 size = vec2(textureSize(frame, 0));
    const vec2 cc = frag_tex_coord * size - 0.5;
    const vec2 f = fract(cc);
    const vec4 wx = Weights(f.x);
    const vec4 wy = Weights(f.y);
    const vec4 c = vec4(floor(cc.x) - 0.5, floor(cc.x) + 1.5, floor(cc.y) - 0.5, floor(cc.y) + 1.5);
    const vec4 s = vec4(wx.x + wx.y, wx.z + wx.w, wy.x + wy.y, wy.z + wy.w);
    const vec4 z = vec4(wx.y, wx.w, wy.y, wy.w);
    const vec4 o = (c + z / s) / vec4(size.x, size.x, size.y, size.y);
    const float mx = s.x / (s.x + s.y);
    const float my = s.z / (s.z + s.w);
    color = mix(mix(texture(frame, vec2(o.y, o.w)), texture(frame, vec2(o.x, o.w)), mx),
                mix(texture(frame, vec2(o.y, o.z)), texture(frame, vec2(o.x, o.z)), mx), my);
}
