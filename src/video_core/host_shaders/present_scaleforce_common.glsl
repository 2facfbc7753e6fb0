// ScaleForce: moves the sample position away from the neighbours that
// differ most from the centre, in a luma/chroma distance. The including
// shader defines real, real2, real3, real4 and the constants' precision.

layout(location = 0) in vec2 frag_tex_coord;
layout(location = 0) out vec4 color;
layout(binding = 0) uniform sampler2D frame;

real Distance(real4 a, real4 b) {
    const real4 d = a - b;
    const real y = dot(d.rgb, real3(0.2627, 0.6780, 0.0593));
    const real cb = real(0.531519) * (d.b - y);
    const real cr = real(0.67815) * (d.r - y);
    return length(real3(y, cb, cr));
}

void main() {
    const real4 bl = real4(textureOffset(frame, frag_tex_coord, ivec2(-1, -1)));
    const real4 bc = real4(textureOffset(frame, frag_tex_coord, ivec2(0, -1)));
    const real4 br = real4(textureOffset(frame, frag_tex_coord, ivec2(1, -1)));
    const real4 cl = real4(textureOffset(frame, frag_tex_coord, ivec2(-1, 0)));
    const vec4 centre = texture(frame, frag_tex_coord);
    const real4 cc = real4(centre);
    const real4 cr = real4(textureOffset(frame, frag_tex_coord, ivec2(1, 0)));
    const real4 tl = real4(textureOffset(frame, frag_tex_coord, ivec2(-1, 1)));
    const real4 tc = real4(textureOffset(frame, frag_tex_coord, ivec2(0, 1)));
    const real4 tr = real4(textureOffset(frame, frag_tex_coord, ivec2(1, 1)));

    const real4 dtl = real4(Distance(cc, tl), Distance(cc, tc), Distance(cc, tr), Distance(cc, cr));
    const real4 dbr = real4(Distance(cc, br), Distance(cc, bc), Distance(cc, bl), Distance(cc, cl));
    const real total = real(1.5) * dot(dtl + dbr, real4(1.0));
    if (total == real(0.0)) {
        color = centre;
        return;
    }
    const real4 t = dtl - dbr;
    const real2 off = real(1.5) * real2(t.w, t.y) + real(1.5) * real2(t.z - t.x, t.z + t.x);
    const real limit = length(off) / total;
    const vec2 size = vec2(textureSize(frame, 0));
    color = texture(frame, frag_tex_coord - vec2(clamp(off, -limit, limit)) / size);
}
