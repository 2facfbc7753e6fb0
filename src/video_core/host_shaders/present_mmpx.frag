#version 450
// MMPX 2x pixel-art magnification: each source texel becomes four
// quarters J (top left), K (top right), L (bottom left), M (bottom right),
// chosen by the rules below from its neighbourhood; the window pixel takes
// the quarter it falls in.

layout(location = 0) in vec2 frag_tex_coord;
layout(location = 0) out vec4 color;
layout(binding = 0) uniform sampler2D frame;

vec2 size;
vec2 centre;

vec4 X(float dx, float dy) {
    return texture(frame, centre + vec2(dx, dy) / size);
}

bool Same(vec4 a, vec4 b) {
    return all(equal(a, b));
}

bool Differs(vec4 a, vec4 b) {
    return any(notEqual(a, b));
}

float Luma(vec4 c) {
    return dot(c.rgb, vec3(0.2126, 0.7152, 0.0722)) * (1.0 - c.a);
}

vec4 Avg(vec4 a, vec4 b) {
    return (a + b) * 0.5;
}

bool Any3(vec4 e, vec4 a, vec4 b, vec4 c) {
    return Same(e, a) || Same(e, b) || Same(e, c);
}

bool All3(vec4 e, vec4 a, vec4 b, vec4 c) {
    return Same(e, a) && Same(e, b) && Same(e, c);
}

bool None3(vec4 e, vec4 a, vec4 b, vec4 c) {
    return Differs(e, a) && Differs(e, b) && Differs(e, c);
}

void main() {
    size = vec2(textureSize(frame, 0));
    const vec2 a = fract(frag_tex_coord * size);
    centre = frag_tex_coord - (a - 0.5) / size;

    const vec4 A = X(-1, -1), B = X(0, -1), C = X(1, -1);
    const vec4 D = X(-1, 0), E = X(0, 0), F = X(1, 0);
    const vec4 G = X(-1, 1), H = X(0, 1), I = X(1, 1);

    if (Same(E, A) && Same(E, B) && Same(E, C) && Same(E, D) && Same(E, F) && Same(E, G) && Same(E, H) &&
        Same(E, I)) {
        color = E;
        return;
    }
    const vec4 P = X(0, -2), Q = X(-2, 0), R = X(2, 0), S = X(0, 2);
    const float lE = Luma(E), lB = Luma(B), lD = Luma(D), lF = Luma(F), lH = Luma(H);
    vec4 J = E, K = E, L = E, M = E;

    // 1 to 4: the corner between two equal edge neighbours.
    if (Same(D, B) && Differs(D, H) && Differs(D, F) && (lE >= lD || Same(E, A)) && Any3(E, A, C, G) &&
        (lE < lD || Differs(A, D) || Differs(E, P) || Differs(E, Q))) {
        J = Avg(D, J);
    }
    if (Same(B, F) && Differs(B, D) && Differs(B, H) && (lE >= lB || Same(E, C)) && Any3(E, A, C, I) &&
        (lE < lB || Differs(C, B) || Differs(E, P) || Differs(E, R))) {
        K = Avg(B, K);
    }
    if (Same(H, D) && Differs(H, F) && Differs(H, B) && (lE >= lH || Same(E, G)) && Any3(E, A, G, I) &&
        (lE < lH || Differs(G, H) || Differs(E, S) || Differs(E, Q))) {
        L = Avg(H, L);
    }
    if (Same(F, H) && Differs(F, B) && Differs(F, D) && (lE >= lF || Same(E, I)) && Any3(E, C, G, I) &&
        (lE < lF || Differs(I, H) || Differs(E, R) || Differs(E, S))) {
        M = Avg(F, M);
    }

    // 5 to 8: long edges.
    if (Differs(E, F) && All3(E, C, I, D) && Same(E, Q) && Same(F, B) && Same(F, H) && Differs(F, X(3, 0))) {
        M = Avg(M, F);
        K = Avg(K, M);
    }
    if (Differs(E, D) && All3(E, A, G, F) && Same(E, R) && Same(D, B) && Same(D, H) && Differs(D, X(-3, 0))) {
        L = Avg(L, D);
        J = Avg(J, L);
    }
    if (Differs(E, H) && All3(E, G, I, B) && Same(E, P) && Same(H, D) && Same(H, F) && Differs(H, X(0, 3))) {
        M = Avg(M, H);
        L = Avg(L, M);
    }
    if (Differs(E, B) && All3(E, A, C, H) && Same(E, S) && Same(B, D) && Same(B, F) && Differs(B, X(0, -3))) {
        K = Avg(K, B);
        J = Avg(J, K);
    }

    // 9 to 12: a darker single neighbour on a flat side.
    if (lB < lE && All3(E, G, H, I) && Same(E, S) && None3(E, A, D, C) && Differs(E, F)) {
        K = Avg(K, B);
        J = Avg(J, K);
    }
    if (lH < lE && All3(E, A, B, C) && Same(E, P) && None3(E, D, G, I) && Differs(E, F)) {
        M = Avg(M, H);
        L = Avg(L, M);
    }
    if (lF < lE && All3(E, A, D, G) && Same(E, Q) && None3(E, B, C, I) && Differs(E, H)) {
        M = Avg(M, F);
        K = Avg(K, M);
    }
    if (lD < lE && All3(E, C, F, I) && Same(E, R) && None3(E, B, A, G) && Differs(E, H)) {
        L = Avg(L, D);
        J = Avg(J, L);
    }

    // 13 to 20: shallow slopes.
    if (Differs(H, B)) {
        if (None3(H, A, E, C)) {
            if (All3(H, G, F, R) && Differs(H, D) && Differs(H, X(2, -1))) {
                L = Avg(M, L);
            }
            if (All3(H, I, D, Q) && Differs(H, F) && Differs(H, X(-2, -1))) {
                M = Avg(L, M);
            }
        }
        if (None3(B, I, G, E)) {
            if (All3(B, A, F, R) && Differs(B, D) && Differs(B, X(2, 1))) {
                J = Avg(K, L);
            }
            if (All3(B, C, D, Q) && Differs(B, F) && Differs(B, X(-2, 1))) {
                K = Avg(J, K);
            }
        }
    }
    if (Differs(F, D)) {
        if (None3(D, I, E, C)) {
            if (All3(D, A, H, S) && Differs(D, B) && Differs(D, X(1, 2))) {
                J = Avg(L, J);
            }
            if (All3(D, G, B, P) && Differs(D, H) && Differs(D, X(1, 2))) {
                L = Avg(J, L);
            }
        }
        if (None3(F, E, A, G)) {
            if (All3(F, C, H, S) && Differs(F, B) && Differs(F, X(-1, 2))) {
                K = Avg(M, K);
            }
            if (All3(F, I, B, P) && Differs(F, H) && Differs(F, X(-1, -2))) {
                M = Avg(K, M);
            }
        }
    }

    color = a.x < 0.5 ? (a.y < 0.5 ? J : L) : (a.y < 0.5 ? K : M);
}
