// The floating-point section of "zr_simd.h": operation numbers, gates, NaN
// tests, floating-point vector types and the zrv_fpx_ native attempts that
// the fast-path text of EmitFp calls. The section exists only when the
// runtime header carries its exact floating-point block.
#include "simd/fast_path.h"

namespace kestrune::simd {

// Returns one raw string literal with static storage, so callers never free it, and the C inside
// is compiled only where the emitted header is. That text uses zrv_u32x4, zrv_u64x2, memcpy,
// FLT_MIN and the dudori_fpx_ helpers without defining them, so they must be declared ahead of it.
// Single-word attempts check the gate, compute into locals, test the lanes in use and store last,
// so a refusal leaves Vd intact for the exact code, even when Vd is also a source. Run forms
// instead fold their tests into shared accumulators, which the caller must initialise and check
// before storing any value.
const char* FastPathHeaderSection() {
  return R"ZRV(/* Native floating-point fast path. A zrv_fpx_ function computes one
 * floating-point instruction with host floating point and writes its result
 * only when the host result is the guest's bit for bit and the instruction
 * would raise no FPSR flag that is not set already; it then returns 1.
 * Otherwise it changes nothing and returns 0, and the exact code that
 * follows runs. It takes the gate state and the registers' values, or the
 * address of the 16 bytes of a register (the record's, or a function's own
 * copy of it); FCMP's only tests whether the word's text may set the flags
 * itself. The host thread keeps round to nearest, denormals neither flushed
 * nor treated as zero and every exception masked. */
#if DUDORI_FPX_HOST == 2 && defined(__FMA__)
#include <immintrin.h>
#endif
enum {
    ZRV_FADD, ZRV_FSUB, ZRV_FMUL, ZRV_FADDP, ZRV_FDIV, ZRV_FABD, ZRV_FRECPS, ZRV_FRSQRTS,
    ZRV_FMAX, ZRV_FMIN, ZRV_FCMEQ, ZRV_FCMGE, ZRV_FCMGT, ZRV_FACGE, ZRV_FACGT
};
/* Operations from ZRV_FMAX on neither round nor raise a flag when no operand
 * is a NaN and FPCR is at its default; the others also need FPSR.IXC set. */
#define ZRV_FPX_QUIET_OP(op) ((op) >= ZRV_FMAX)
#define ZRV_FPX_QUIET(c) (DUDORI_FPX_HOST != 0 && !((c)->fpcr & DUDORI_FPX_FPCR_MASK))
/* The gate as one value, taken once for a run of instructions: bit 0 when
 * FPCR is at its default (the quiet operations may run natively), bit 1
 * when FPSR.IXC is set as well (every operation may). Native results leave
 * FPCR and FPSR alone and the exact code only sets FPSR flags, so a state
 * taken earlier in a run that writes neither register nor leaves lifted
 * code never allows more than the current one. */
#define ZRV_FPX_STATE(c) (ZRV_FPX_QUIET(c) ? 1u | (unsigned)(((c)->fpsr >> 3) & 2u) : 0u)
#define ZRV_FPX_ALLOWS(g, op) (((g) & (ZRV_FPX_QUIET_OP(op) ? 1u : 2u)) != 0)
#define ZRV_FPX_GATE(c, op) ZRV_FPX_ALLOWS(ZRV_FPX_STATE(c), op)
/* NaN tests on bit patterns; they also work lane-wise on vectors of them. */
#define ZRV_NAN32(x) (((x) & 0x7fffffffu) > 0x7f800000u)
#define ZRV_NAN64(x) (((x) & UINT64_C(0x7fffffffffffffff)) > UINT64_C(0x7ff0000000000000))

typedef float zrv_f32x4 __attribute__((vector_size(16)));
typedef double zrv_f64x2 __attribute__((vector_size(16)));
typedef double zrv_f64x4 __attribute__((vector_size(32)));

/* The 32-bit lane i of Vr, zero-extended. */
static inline uint64_t zrv_fpx_lane32(const uint64_t* r, unsigned i) {
    uint32_t w;
    memcpy(&w, (const uint8_t*)r + 4 * i, 4);
    return w;
}

/* Tests of a scalar result r on its value, which stays in a floating-point
 * register: finite; finite and larger in magnitude than the smallest
 * normal (no underflow can have happened). */
static inline int zrv_fpx_fin32f(float r) { return __builtin_fabsf(r) <= FLT_MAX; }
static inline int zrv_fpx_fin64f(double r) { return __builtin_fabs(r) <= DBL_MAX; }
static inline int zrv_fpx_big32f(float r) {
    const float m = __builtin_fabsf(r);
    return m > FLT_MIN && m <= FLT_MAX;
}
static inline int zrv_fpx_big64f(double r) {
    const double m = __builtin_fabs(r);
    return m > DBL_MIN && m <= DBL_MAX;
}

/* A whole register value into the register at d, in one store. */
static inline int zrv_fpx_put(uint64_t* d, zrv_u32x4 v) {
    memcpy(d, &v, 16);
    return 1;
}

/* Scalar operation on the patterns a and b: the whole register it leaves in
 * v (the rest cleared) when the host's result is the guest's. */
static inline int zrv_fpx_sval32(int op, uint64_t a, uint64_t b, zrv_u32x4* v) {
    uint64_t t;
    float x, y;
    *v = (zrv_u32x4){0, 0, 0, 0};
    a = (uint32_t)a;
    b = (uint32_t)b;
    x = dudori_fpx_f(a);
    y = dudori_fpx_f(b);
    if (op == ZRV_FMAX || op == ZRV_FMIN) {
        if (ZRV_NAN32(a) || ZRV_NAN32(b)) return 0;
        /* Equal values: AND gives +0 for max(+0, -0), OR -0 for the min. */
        if (x > y) t = op == ZRV_FMAX ? a : b;
        else if (x < y) t = op == ZRV_FMAX ? b : a;
        else t = op == ZRV_FMAX ? (a & b) : (a | b);
        *v = (zrv_u32x4){(uint32_t)t, 0, 0, 0};
        return 1;
    } else {
        float r;
        if (op == ZRV_FADD || op == ZRV_FSUB) {
            r = op == ZRV_FADD ? x + y : x - y;
            if (!zrv_fpx_fin32f(r)) return 0;
        } else {
            r = op == ZRV_FDIV ? x / y : x * y;
            if (!zrv_fpx_big32f(r) &&
                !((DUDORI_FPX_ZERO32(a) || (op != ZRV_FDIV && DUDORI_FPX_ZERO32(b))) && zrv_fpx_fin32f(r)))
                return 0;
        }
        *v = (zrv_u32x4)(zrv_f32x4){r, 0.0f, 0.0f, 0.0f};
        return 1;
    }
}

static inline int zrv_fpx_sval64(int op, uint64_t a, uint64_t b, zrv_u32x4* v) {
    uint64_t t;
    double x, y;
    *v = (zrv_u32x4){0, 0, 0, 0};
    x = dudori_fpx_d(a);
    y = dudori_fpx_d(b);
    if (op == ZRV_FMAX || op == ZRV_FMIN) {
        if (ZRV_NAN64(a) || ZRV_NAN64(b)) return 0;
        if (x > y) t = op == ZRV_FMAX ? a : b;
        else if (x < y) t = op == ZRV_FMAX ? b : a;
        else t = op == ZRV_FMAX ? (a & b) : (a | b);
        *v = (zrv_u32x4)(zrv_u64x2){t, 0};
        return 1;
    } else {
        double r;
        if (op == ZRV_FADD || op == ZRV_FSUB) {
            r = op == ZRV_FADD ? x + y : x - y;
            if (!zrv_fpx_fin64f(r)) return 0;
        } else {
            r = op == ZRV_FDIV ? x / y : x * y;
            if (!zrv_fpx_big64f(r) &&
                !((DUDORI_FPX_ZERO64(a) || (op != ZRV_FDIV && DUDORI_FPX_ZERO64(b))) && zrv_fpx_fin64f(r)))
                return 0;
        }
        *v = (zrv_u32x4)(zrv_f64x2){r, 0.0};
        return 1;
    }
}

/* Scalar operation on the patterns a and b, result into Vd. */
static inline int zrv_fpx_s32(unsigned g, int op, uint64_t* d, uint64_t a, uint64_t b) {
    zrv_u32x4 v;
    return ZRV_FPX_ALLOWS(g, op) && zrv_fpx_sval32(op, a, b, &v) && zrv_fpx_put(d, v);
}

static inline int zrv_fpx_s64(unsigned g, int op, uint64_t* d, uint64_t a, uint64_t b) {
    zrv_u32x4 v;
    return ZRV_FPX_ALLOWS(g, op) && zrv_fpx_sval64(op, a, b, &v) && zrv_fpx_put(d, v);
}

/* FCMP and FCMPE where FPCR is at its default and neither operand is a NaN
 * (one unordered compare): no flag is raised and NZCV is 0110 equal, 1000
 * less, 0010 greater. The word's text then sets the flags from the two
 * tests below, which the host compiler can take from that one compare. */
static inline int zrv_fpx_fcmp32(unsigned g, uint64_t a, uint64_t b) {
    return (g & 1u) && !__builtin_isunordered(dudori_fpx_f((uint32_t)a), dudori_fpx_f((uint32_t)b));
}

static inline int zrv_fpx_fcmp64(unsigned g, uint64_t a, uint64_t b) {
    return (g & 1u) && !__builtin_isunordered(dudori_fpx_d(a), dudori_fpx_d(b));
}

static inline uint8_t zrv_fpx_lt32(uint64_t a, uint64_t b) {
    return dudori_fpx_f((uint32_t)a) < dudori_fpx_f((uint32_t)b);
}

static inline uint8_t zrv_fpx_eq32(uint64_t a, uint64_t b) {
    return dudori_fpx_f((uint32_t)a) == dudori_fpx_f((uint32_t)b);
}

static inline uint8_t zrv_fpx_lt64(uint64_t a, uint64_t b) { return dudori_fpx_d(a) < dudori_fpx_d(b); }

static inline uint8_t zrv_fpx_eq64(uint64_t a, uint64_t b) { return dudori_fpx_d(a) == dudori_fpx_d(b); }

/* A conditional branch's condition (its code) on the flags FCMP sets where
 * neither operand is a NaN: one compare of the operands. */
static inline int zrv_fpx_cc_ordered(unsigned cond, int lt, int eq, int gt) {
    switch (cond) {
    case 0: return eq;
    case 1: return !eq;
    case 2: case 5: case 10: return !lt;
    case 3: case 4: case 11: return lt;
    case 6: return 0;
    case 8: case 12: return gt;
    case 9: case 13: return !gt;
    default: return 1;
    }
}

static inline int zrv_fpx_cc32(unsigned cond, uint64_t a, uint64_t b) {
    const float x = dudori_fpx_f((uint32_t)a), y = dudori_fpx_f((uint32_t)b);
    return zrv_fpx_cc_ordered(cond, x < y, x == y, x > y);
}

static inline int zrv_fpx_cc64(unsigned cond, uint64_t a, uint64_t b) {
    const double x = dudori_fpx_d(a), y = dudori_fpx_d(b);
    return zrv_fpx_cc_ordered(cond, x < y, x == y, x > y);
}

/* Whether every lane in use (2 or 4) of the lane mask ok is set. */
static inline int zrv_fpx_all32(zrv_u32x4 ok, unsigned lanes) {
#if DUDORI_FPX_HOST == 2
    const int want = lanes == 4 ? 15 : 3;
    return (_mm_movemask_ps((__m128)ok) & want) == want;
#else
    const zrv_u64x2 all = (zrv_u64x2)ok;
    return (all[0] & (lanes == 4 ? all[1] : ~(uint64_t)0)) == ~(uint64_t)0;
#endif
}

static inline int zrv_fpx_all64(zrv_u64x2 ok) {
#if DUDORI_FPX_HOST == 2
    return _mm_movemask_pd((__m128d)ok) == 3;
#else
    return (ok[0] & ok[1]) == ~(uint64_t)0;
#endif
}

/* Lanes of the result bits t that are finite and larger in magnitude than
 * the smallest normal: no underflow can have happened there. */
static inline zrv_u32x4 zrv_fpx_big32(zrv_u32x4 t) {
    const zrv_f32x4 m = (zrv_f32x4)(t & 0x7fffffffu);
    return (zrv_u32x4)(m > FLT_MIN) & (zrv_u32x4)(m < __builtin_inff());
}

static inline zrv_u64x2 zrv_fpx_big64(zrv_u64x2 t) {
    const zrv_f64x2 m = (zrv_f64x2)(t & UINT64_C(0x7fffffffffffffff));
    return (zrv_u64x2)(m > DBL_MIN) & (zrv_u64x2)(m < __builtin_inf());
}

/* Lanes of the result bits t that are finite, and lanes where a (or b) is
 * a zero. */
#define ZRV_FPX_FIN32(t) ((zrv_u32x4)(((t) & 0x7f800000u) != 0x7f800000u))
#define ZRV_FPX_ZERO32(x) ((zrv_u32x4)(((x) & 0x7fffffffu) == 0))
#define ZRV_FPX_FIN64(t) ((zrv_u64x2)(((t) & UINT64_C(0x7ff0000000000000)) != UINT64_C(0x7ff0000000000000)))
#define ZRV_FPX_ZERO64(x) ((zrv_u64x2)(((x) & UINT64_C(0x7fffffffffffffff)) == 0))

/* Writes the lanes in use (2 or 4) of t to Vd, clearing the high half for 2. */
static inline int zrv_fpx_store32(uint64_t* d, zrv_u32x4 t, unsigned lanes) {
    if (lanes == 4) {
        memcpy(d, &t, 16);
    } else {
        memcpy(d, &t, 8);
        d[1] = 0;
    }
    return 1;
}

/* Keeps t in Vd when every lane in use is accepted in ok; otherwise nothing
 * is written. */
static inline int zrv_fpx_keep32(uint64_t* d, zrv_u32x4 t, zrv_u32x4 ok, unsigned lanes) {
    return zrv_fpx_all32(ok, lanes) && zrv_fpx_store32(d, t, lanes);
}

/* The lanes where narrowing s = p + z (p an exact product of two singles, z
 * a single, all in double) may round twice: s was rounded and lies halfway
 * between two singles. Where the two-sum finds no error s is exact and
 * narrows by one rounding. */
static inline zrv_u32x4 zrv_fpx_rounded_midpoints(const zrv_f64x4* p, const zrv_f64x4* z, const zrv_f64x4* s) {
    const zrv_f64x4 zs = *s - *p, ps = *s - zs;
    const zrv_s64x4 rounded = (zrv_s64x4)((*p - ps) + (*z - zs) != 0.0);
    return __builtin_convertvector((zrv_s64x4)(((zrv_u64x4)*s & 0x1fffffffu) == 0x10000000u) & rounded,
                                   zrv_u32x4);
}

/* The host's result of a three-same operation on every lane, as bits; for
 * FRECPS and FRSQRTS also the lanes whose double sum lies halfway between two
 * singles after rounding, where narrowing it may round wrongly. */
static inline zrv_u32x4 zrv_fpx_result32(int op, zrv_f32x4 a, zrv_f32x4 b, unsigned lanes,
                                         zrv_u32x4* midpoint) {
    const zrv_u32x4 ab = (zrv_u32x4)a, bb = (zrv_u32x4)b;
    zrv_f32x4 r;
    *midpoint = (zrv_u32x4){0, 0, 0, 0};
    if (op == ZRV_FMAX || op == ZRV_FMIN) {
        const zrv_u32x4 gt = (zrv_u32x4)(a > b), lt = (zrv_u32x4)(a < b);
        if (op == ZRV_FMAX) return (ab & gt) | (bb & lt) | ((ab & bb) & ~(gt | lt));
        return (bb & gt) | (ab & lt) | ((ab | bb) & ~(gt | lt));
    }
    if (ZRV_FPX_QUIET_OP(op)) {
        zrv_f32x4 x = a, y = b;
        if (op == ZRV_FACGE || op == ZRV_FACGT) {
            x = (zrv_f32x4)(ab & 0x7fffffffu);
            y = (zrv_f32x4)(bb & 0x7fffffffu);
        }
        if (op == ZRV_FCMEQ) return (zrv_u32x4)(x == y);
        if (op == ZRV_FCMGE || op == ZRV_FACGE) return (zrv_u32x4)(x >= y);
        return (zrv_u32x4)(x > y);
    }
    if (op == ZRV_FADDP) {
        if (lanes == 4) r = (zrv_f32x4){a[0] + a[1], a[2] + a[3], b[0] + b[1], b[2] + b[3]};
        else r = (zrv_f32x4){a[0] + a[1], b[0] + b[1], 0, 0};
    } else if (op == ZRV_FRECPS || op == ZRV_FRSQRTS) {
        /* The product of two singles is exact in double, so s is rounded
         * once; narrowing it rounds correctly unless that rounding put s
         * halfway between two singles. */
        const zrv_f64x4 p = -(__builtin_convertvector(a, zrv_f64x4) * __builtin_convertvector(b, zrv_f64x4));
        const zrv_f64x4 z = op == ZRV_FRECPS ? (zrv_f64x4){2.0, 2.0, 2.0, 2.0} : (zrv_f64x4){3.0, 3.0, 3.0, 3.0};
        const zrv_f64x4 s = z + p;
        /* Halving keeps the low bits that make a midpoint. */
        *midpoint = zrv_fpx_rounded_midpoints(&p, &z, &s);
        r = __builtin_convertvector(op == ZRV_FRECPS ? s : s * 0.5, zrv_f32x4);
    } else if (op == ZRV_FADD) {
        r = a + b;
    } else if (op == ZRV_FSUB || op == ZRV_FABD) {
        r = a - b;
    } else if (op == ZRV_FDIV) {
        r = a / b;
    } else {
        r = a * b;
    }
    if (op == ZRV_FABD) return (zrv_u32x4)r & 0x7fffffffu;
    return (zrv_u32x4)r;
}

/* The lanes where the result t of op on a and b is the guest's: without a
 * NaN operand for the quiet operations; finite for the sums and
 * differences; larger than the smallest normal and finite, or finite with
 * a zero factor (dividend), for products and quotients; large and off the
 * midpoints for FRECPS and FRSQRTS. */
static inline zrv_u32x4 zrv_fpx_exact32(int op, zrv_u32x4 a, zrv_u32x4 b, zrv_u32x4 t, zrv_u32x4 midpoint) {
    zrv_u32x4 zero;
    if (ZRV_FPX_QUIET_OP(op)) return ~((zrv_u32x4)ZRV_NAN32(a) | (zrv_u32x4)ZRV_NAN32(b));
    if (op == ZRV_FRECPS || op == ZRV_FRSQRTS) return zrv_fpx_big32(t) & ~midpoint;
    if (op != ZRV_FMUL && op != ZRV_FDIV) return ZRV_FPX_FIN32(t);
    zero = ZRV_FPX_ZERO32(a);
    if (op == ZRV_FMUL) zero |= ZRV_FPX_ZERO32(b);
    return zrv_fpx_big32(t) | (zero & ZRV_FPX_FIN32(t));
}

/* The lanes of a vector operation, all decided at once: every lane in use
 * (2 or 4) must be kept, or nothing is written. Nearly every product and
 * quotient is large; only when one is not does the rest of its rule run. */
static inline int zrv_fpx_core32(int op, uint64_t* d, zrv_f32x4 a, zrv_f32x4 b,
                                 unsigned lanes) {
    zrv_u32x4 midpoint;
    const zrv_u32x4 t = zrv_fpx_result32(op, a, b, lanes, &midpoint);
    if ((op == ZRV_FMUL || op == ZRV_FDIV) && zrv_fpx_all32(zrv_fpx_big32(t), lanes))
        return zrv_fpx_store32(d, t, lanes);
    return zrv_fpx_keep32(d, t, zrv_fpx_exact32(op, (zrv_u32x4)a, (zrv_u32x4)b, t, midpoint), lanes);
}

static inline zrv_u64x2 zrv_fpx_result64(int op, zrv_f64x2 a, zrv_f64x2 b) {
    const zrv_u64x2 ab = (zrv_u64x2)a, bb = (zrv_u64x2)b;
    const uint64_t magnitude = UINT64_C(0x7fffffffffffffff);
    zrv_f64x2 r;
    if (op == ZRV_FMAX || op == ZRV_FMIN) {
        const zrv_u64x2 gt = (zrv_u64x2)(a > b), lt = (zrv_u64x2)(a < b);
        if (op == ZRV_FMAX) return (ab & gt) | (bb & lt) | ((ab & bb) & ~(gt | lt));
        return (bb & gt) | (ab & lt) | ((ab | bb) & ~(gt | lt));
    }
    if (ZRV_FPX_QUIET_OP(op)) {
        zrv_f64x2 x = a, y = b;
        if (op == ZRV_FACGE || op == ZRV_FACGT) {
            x = (zrv_f64x2)(ab & magnitude);
            y = (zrv_f64x2)(bb & magnitude);
        }
        if (op == ZRV_FCMEQ) return (zrv_u64x2)(x == y);
        if (op == ZRV_FCMGE || op == ZRV_FACGE) return (zrv_u64x2)(x >= y);
        return (zrv_u64x2)(x > y);
    }
    if (op == ZRV_FADDP) r = (zrv_f64x2){a[0] + a[1], b[0] + b[1]};
    else if (op == ZRV_FADD) r = a + b;
    else if (op == ZRV_FSUB || op == ZRV_FABD) r = a - b;
    else if (op == ZRV_FDIV) r = a / b;
    else r = a * b;
    if (op == ZRV_FABD) return (zrv_u64x2)r & magnitude;
    return (zrv_u64x2)r;
}

static inline zrv_u64x2 zrv_fpx_exact64(int op, zrv_u64x2 a, zrv_u64x2 b, zrv_u64x2 t) {
    zrv_u64x2 zero;
    if (ZRV_FPX_QUIET_OP(op)) return ~((zrv_u64x2)ZRV_NAN64(a) | (zrv_u64x2)ZRV_NAN64(b));
    if (op != ZRV_FMUL && op != ZRV_FDIV) return ZRV_FPX_FIN64(t);
    zero = ZRV_FPX_ZERO64(a);
    if (op == ZRV_FMUL) zero |= ZRV_FPX_ZERO64(b);
    return zrv_fpx_big64(t) | (zero & ZRV_FPX_FIN64(t));
}

static inline int zrv_fpx_core64(int op, uint64_t* d, zrv_f64x2 a, zrv_f64x2 b) {
    const zrv_u64x2 t = zrv_fpx_result64(op, a, b);
    if (!((op == ZRV_FMUL || op == ZRV_FDIV) && zrv_fpx_all64(zrv_fpx_big64(t))) &&
        !zrv_fpx_all64(zrv_fpx_exact64(op, (zrv_u64x2)a, (zrv_u64x2)b, t)))
        return 0;
    memcpy(d, &t, 16);
    return 1;
}

/* Three-same vector forms on Vn and Vm. */
static inline int zrv_fpx_v32(unsigned g, int op, uint64_t* d, const uint64_t* n, const uint64_t* m,
                              unsigned lanes) {
    zrv_f32x4 a, b;
    if (!ZRV_FPX_ALLOWS(g, op)) return 0;
    memcpy(&a, n, 16);
    memcpy(&b, m, 16);
    return zrv_fpx_core32(op, d, a, b, lanes);
}

static inline int zrv_fpx_v64(unsigned g, int op, uint64_t* d, const uint64_t* n, const uint64_t* m,
                              unsigned lanes) {
    zrv_f64x2 a, b;
    (void)lanes;
    if (!ZRV_FPX_ALLOWS(g, op)) return 0;
    memcpy(&a, n, 16);
    memcpy(&b, m, 16);
    return zrv_fpx_core64(op, d, a, b);
}

/* By-element forms: the second operand is lane idx of Vm in every lane. */
static inline int zrv_fpx_v32x(unsigned g, int op, uint64_t* d, const uint64_t* n, const uint64_t* m,
                               unsigned idx, unsigned lanes) {
    zrv_f32x4 a;
    float e;
    if (!ZRV_FPX_ALLOWS(g, op)) return 0;
    memcpy(&a, n, 16);
    memcpy(&e, (const uint8_t*)m + 4 * idx, 4);
    return zrv_fpx_core32(op, d, a, (zrv_f32x4){e, e, e, e}, lanes);
}

static inline int zrv_fpx_v64x(unsigned g, int op, uint64_t* d, const uint64_t* n, const uint64_t* m,
                               unsigned idx, unsigned lanes) {
    zrv_f64x2 a;
    double e;
    (void)lanes;
    if (!ZRV_FPX_ALLOWS(g, op)) return 0;
    memcpy(&a, n, 16);
    e = dudori_fpx_d(m[idx]);
    return zrv_fpx_core64(op, d, a, (zrv_f64x2){e, e});
}

/* Compares with zero; with swap set the zero is the first operand. */
static inline int zrv_fpx_v32z(unsigned g, int op, uint64_t* d, const uint64_t* n, int swap,
                               unsigned lanes) {
    const zrv_f32x4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
    zrv_f32x4 a;
    if (!ZRV_FPX_ALLOWS(g, op)) return 0;
    memcpy(&a, n, 16);
    return swap ? zrv_fpx_core32(op, d, zero, a, lanes) : zrv_fpx_core32(op, d, a, zero, lanes);
}

static inline int zrv_fpx_v64z(unsigned g, int op, uint64_t* d, const uint64_t* n, int swap,
                               unsigned lanes) {
    const zrv_f64x2 zero = {0.0, 0.0};
    zrv_f64x2 a;
    (void)lanes;
    if (!ZRV_FPX_ALLOWS(g, op)) return 0;
    memcpy(&a, n, 16);
    return swap ? zrv_fpx_core64(op, d, zero, a) : zrv_fpx_core64(op, d, a, zero);
}

/* FMADD, FMSUB, FNMADD and FNMSUB: a * b + z rounded once, the caller having
 * flipped the signs the instruction asks for; the register it leaves in v. */
static inline int zrv_fpx_fmaval32(uint64_t a, uint64_t b, uint64_t z, zrv_u32x4* v) {
#if DUDORI_FPX_HOST == 2 && defined(__FMA__)
    /* The host's own fused instruction rather than the double-precision sum. */
    const float r = __builtin_fmaf(dudori_fpx_f(a), dudori_fpx_f(b), dudori_fpx_f(z));
    *v = (zrv_u32x4)(zrv_f32x4){r, 0.0f, 0.0f, 0.0f};
    return zrv_fpx_big32f(r) || ((DUDORI_FPX_ZERO32(a) || DUDORI_FPX_ZERO32(b)) && zrv_fpx_fin32f(r));
#else
    uint64_t t = 0;
    const int ok = dudori_fpx_fma32(a, b, z, &t);
    *v = (zrv_u32x4)(zrv_u64x2){t, 0};
    return ok;
#endif
}

static inline int zrv_fpx_fmaval64(uint64_t a, uint64_t b, uint64_t z, zrv_u32x4* v) {
#if DUDORI_FPX_HOST == 2 && defined(__FMA__)
    const double r = __builtin_fma(dudori_fpx_d(a), dudori_fpx_d(b), dudori_fpx_d(z));
    *v = (zrv_u32x4)(zrv_f64x2){r, 0.0};
    return zrv_fpx_big64f(r) || ((DUDORI_FPX_ZERO64(a) || DUDORI_FPX_ZERO64(b)) && zrv_fpx_fin64f(r));
#else
    uint64_t t = 0;
    const int ok = dudori_fpx_fma64(a, b, z, &t);
    *v = (zrv_u32x4)(zrv_u64x2){t, 0};
    return ok;
#endif
}

static inline int zrv_fpx_fma32(unsigned g, uint64_t* d, uint64_t a, uint64_t b,
                                uint64_t z) {
    zrv_u32x4 v;
    return (g & 2u) && zrv_fpx_fmaval32(a, b, z, &v) && zrv_fpx_put(d, v);
}

static inline int zrv_fpx_fma64(unsigned g, uint64_t* d, uint64_t a, uint64_t b,
                                uint64_t z) {
    zrv_u32x4 v;
    return (g & 2u) && zrv_fpx_fmaval64(a, b, z, &v) && zrv_fpx_put(d, v);
}

/* FSQRT of a scalar. */
static inline int zrv_fpx_sqrtval32(uint64_t a, zrv_u32x4* v) {
    uint64_t t = 0;
    const int ok = dudori_fpx_sqrt32(a, &t);
    *v = (zrv_u32x4)(zrv_u64x2){t, 0};
    return ok;
}

static inline int zrv_fpx_sqrtval64(uint64_t a, zrv_u32x4* v) {
    uint64_t t = 0;
    const int ok = dudori_fpx_sqrt64(a, &t);
    *v = (zrv_u32x4)(zrv_u64x2){t, 0};
    return ok;
}

static inline int zrv_fpx_sqrt32(unsigned g, uint64_t* d, uint64_t a) {
    zrv_u32x4 v;
    return (g & 2u) && zrv_fpx_sqrtval32(a, &v) && zrv_fpx_put(d, v);
}

static inline int zrv_fpx_sqrt64(unsigned g, uint64_t* d, uint64_t a) {
    zrv_u32x4 v;
    return (g & 2u) && zrv_fpx_sqrtval64(a, &v) && zrv_fpx_put(d, v);
}

/* FMLA and FMLS on every lane: z + a * b rounded once per lane (a already
 * negated for FMLS). A lane is kept when its result is larger than the
 * smallest normal and finite, or a factor is a zero and the result finite;
 * where the host has no fused multiply-add the single-precision sum is
 * formed in double precision (the product is exact there) and a lane whose
 * rounded double sum is a single-precision midpoint is refused. */
static inline zrv_u32x4 zrv_fpx_fma_result32(zrv_f32x4 z, zrv_f32x4 a, zrv_f32x4 b, zrv_u32x4* midpoint) {
    zrv_f32x4 r;
    *midpoint = (zrv_u32x4){0, 0, 0, 0};
#if DUDORI_FPX_HOST == 2 && defined(__FMA__)
    r = (zrv_f32x4)_mm_fmadd_ps((__m128)a, (__m128)b, (__m128)z);
#elif DUDORI_FPX_HOST == 1
    r = (zrv_f32x4){__builtin_fmaf(a[0], b[0], z[0]), __builtin_fmaf(a[1], b[1], z[1]),
                    __builtin_fmaf(a[2], b[2], z[2]), __builtin_fmaf(a[3], b[3], z[3])};
#else
    {
        const zrv_f64x4 p = __builtin_convertvector(a, zrv_f64x4) * __builtin_convertvector(b, zrv_f64x4);
        const zrv_f64x4 y = __builtin_convertvector(z, zrv_f64x4), s = p + y;
        *midpoint = zrv_fpx_rounded_midpoints(&p, &y, &s);
        r = __builtin_convertvector(s, zrv_f32x4);
    }
#endif
    return (zrv_u32x4)r;
}

static inline zrv_u32x4 zrv_fpx_fma_exact32(zrv_u32x4 a, zrv_u32x4 b, zrv_u32x4 t, zrv_u32x4 midpoint) {
    return (zrv_fpx_big32(t) | ((ZRV_FPX_ZERO32(a) | ZRV_FPX_ZERO32(b)) & ZRV_FPX_FIN32(t))) & ~midpoint;
}

static inline int zrv_fpx_fma_core32(uint64_t* d, zrv_f32x4 a, zrv_f32x4 b,
                                     unsigned lanes) {
    zrv_f32x4 z;
    zrv_u32x4 t, midpoint;
    memcpy(&z, d, 16);
    t = zrv_fpx_fma_result32(z, a, b, &midpoint);
    if (!zrv_fpx_all32(zrv_fpx_big32(t) & ~midpoint, lanes) &&
        !zrv_fpx_all32(zrv_fpx_fma_exact32((zrv_u32x4)a, (zrv_u32x4)b, t, midpoint), lanes))
        return 0;
    return zrv_fpx_store32(d, t, lanes);
}

/* The same on two double lanes, only with a hardware fused multiply-add. */
static inline zrv_u64x2 zrv_fpx_fma_exact64(zrv_u64x2 a, zrv_u64x2 b, zrv_u64x2 t) {
    return zrv_fpx_big64(t) | ((ZRV_FPX_ZERO64(a) | ZRV_FPX_ZERO64(b)) & ZRV_FPX_FIN64(t));
}

#if DUDORI_FPX_FMA64
static inline zrv_u64x2 zrv_fpx_fma_result64(zrv_f64x2 z, zrv_f64x2 a, zrv_f64x2 b) {
#if DUDORI_FPX_HOST == 2
    return (zrv_u64x2)_mm_fmadd_pd((__m128d)a, (__m128d)b, (__m128d)z);
#else
    return (zrv_u64x2)(zrv_f64x2){__builtin_fma(a[0], b[0], z[0]), __builtin_fma(a[1], b[1], z[1])};
#endif
}
#endif

static inline int zrv_fpx_fma_core64(uint64_t* d, zrv_f64x2 a, zrv_f64x2 b) {
#if DUDORI_FPX_FMA64
    zrv_f64x2 z;
    zrv_u64x2 t;
    memcpy(&z, d, 16);
    t = zrv_fpx_fma_result64(z, a, b);
    if (!zrv_fpx_all64(zrv_fpx_big64(t)) && !zrv_fpx_all64(zrv_fpx_fma_exact64((zrv_u64x2)a, (zrv_u64x2)b, t)))
        return 0;
    memcpy(d, &t, 16);
    return 1;
#else
    (void)d; (void)a; (void)b;
    return 0;
#endif
}

/* FMLA (negate 0) and FMLS (negate 1), by vector and by element. */
static inline int zrv_fpx_vfma32(unsigned g, uint64_t* d, const uint64_t* n, const uint64_t* m,
                                 int negate, unsigned lanes) {
    zrv_u32x4 a;
    zrv_f32x4 b;
    if (!(g & 2u)) return 0;
    memcpy(&a, n, 16);
    memcpy(&b, m, 16);
    if (negate) a ^= 0x80000000u;
    return zrv_fpx_fma_core32(d, (zrv_f32x4)a, b, lanes);
}

static inline int zrv_fpx_vfma64(unsigned g, uint64_t* d, const uint64_t* n, const uint64_t* m,
                                 int negate) {
    zrv_u64x2 a;
    zrv_f64x2 b;
    if (!(g & 2u)) return 0;
    memcpy(&a, n, 16);
    memcpy(&b, m, 16);
    if (negate) a ^= UINT64_C(0x8000000000000000);
    return zrv_fpx_fma_core64(d, (zrv_f64x2)a, b);
}

static inline int zrv_fpx_vfma32x(unsigned g, uint64_t* d, const uint64_t* n, const uint64_t* m,
                                  unsigned idx, int negate, unsigned lanes) {
    zrv_u32x4 a;
    float e;
    if (!(g & 2u)) return 0;
    memcpy(&a, n, 16);
    memcpy(&e, (const uint8_t*)m + 4 * idx, 4);
    if (negate) a ^= 0x80000000u;
    return zrv_fpx_fma_core32(d, (zrv_f32x4)a, (zrv_f32x4){e, e, e, e}, lanes);
}

static inline int zrv_fpx_vfma64x(unsigned g, uint64_t* d, const uint64_t* n, const uint64_t* m,
                                  unsigned idx, int negate) {
    zrv_u64x2 a;
    double e;
    if (!(g & 2u)) return 0;
    memcpy(&a, n, 16);
    e = dudori_fpx_d(m[idx]);
    if (negate) a ^= UINT64_C(0x8000000000000000);
    return zrv_fpx_fma_core64(d, (zrv_f64x2)a, (zrv_f64x2){e, e});
}

/* FSQRT on every lane: the roots, and as ok the lanes that are a zero or
 * positive and finite (their root is then correctly rounded and raises at
 * most IXC); none without native floating point, whose gate stays closed. */
static inline zrv_u32x4 zrv_fpx_sqrt_lanes32(zrv_u32x4 ab, zrv_u32x4* ok) {
    const zrv_f32x4 a = (zrv_f32x4)ab;
    zrv_f32x4 r;
#if DUDORI_FPX_HOST == 2
    r = (zrv_f32x4)_mm_sqrt_ps((__m128)a);
#elif DUDORI_FPX_HOST == 1
    r = (zrv_f32x4){__builtin_sqrtf(a[0]), __builtin_sqrtf(a[1]), __builtin_sqrtf(a[2]), __builtin_sqrtf(a[3])};
#else
    r = a;
    *ok = (zrv_u32x4){0, 0, 0, 0};
    return (zrv_u32x4)r;
#endif
    *ok = (zrv_u32x4)((ab & 0x7fffffffu) == 0) | (zrv_u32x4)(ab - 1u < 0x7f7fffffu);
    return (zrv_u32x4)r;
}

static inline zrv_u64x2 zrv_fpx_sqrt_lanes64(zrv_u64x2 ab, zrv_u64x2* ok) {
    const zrv_f64x2 a = (zrv_f64x2)ab;
    zrv_f64x2 r;
#if DUDORI_FPX_HOST == 2
    r = (zrv_f64x2)_mm_sqrt_pd((__m128d)a);
#elif DUDORI_FPX_HOST == 1
    r = (zrv_f64x2){__builtin_sqrt(a[0]), __builtin_sqrt(a[1])};
#else
    r = a;
    *ok = (zrv_u64x2){0, 0};
    return (zrv_u64x2)r;
#endif
    *ok = (zrv_u64x2)((ab & UINT64_C(0x7fffffffffffffff)) == 0) |
          (zrv_u64x2)(ab - 1u < UINT64_C(0x7fefffffffffffff));
    return (zrv_u64x2)r;
}

static inline int zrv_fpx_vsqrt32(unsigned g, uint64_t* d, const uint64_t* n, unsigned lanes) {
    zrv_u32x4 a, t, ok;
    if (!(g & 2u)) return 0;
    memcpy(&a, n, 16);
    t = zrv_fpx_sqrt_lanes32(a, &ok);
    return zrv_fpx_keep32(d, t, ok, lanes);
}

static inline int zrv_fpx_vsqrt64(unsigned g, uint64_t* d, const uint64_t* n) {
    zrv_u64x2 a, t, ok;
    if (!(g & 2u)) return 0;
    memcpy(&a, n, 16);
    t = zrv_fpx_sqrt_lanes64(a, &ok);
    if (!zrv_fpx_all64(ok)) return 0;
    memcpy(d, &t, 16);
    return 1;
}

/* SCVTF (is_unsigned 0) and UCVTF of every lane. A conversion of a
 * magnitude up to 2^24 (2^53 for doubles) is exact and needs only FPCR at
 * its default; a larger one rounds and needs FPSR.IXC set as well. */
static inline int zrv_fpx_cvtf32(unsigned g, uint64_t* d, const uint64_t* n, int is_unsigned,
                                 unsigned lanes) {
    zrv_u32x4 x, t, exact;
    if (!(g & 1u)) return 0;
    memcpy(&x, n, 16);
    if (is_unsigned) {
        t = (zrv_u32x4)__builtin_convertvector(x, zrv_f32x4);
        exact = (zrv_u32x4)(x <= 0x1000000u);
    } else {
        t = (zrv_u32x4)__builtin_convertvector((zrv_s32x4)x, zrv_f32x4);
        exact = (zrv_u32x4)(x + 0x1000000u <= 0x2000000u);
    }
    if (!(g & 2u) && !zrv_fpx_all32(exact, lanes)) return 0;
    return zrv_fpx_store32(d, t, lanes);
}

static inline int zrv_fpx_cvtf64(unsigned g, uint64_t* d, const uint64_t* n, int is_unsigned) {
    const uint64_t limit = UINT64_C(1) << 53;
    zrv_u64x2 x, t, exact;
    if (!(g & 1u)) return 0;
    memcpy(&x, n, 16);
    if (is_unsigned) {
        t = (zrv_u64x2)__builtin_convertvector(x, zrv_f64x2);
        exact = (zrv_u64x2)(x <= limit);
    } else {
        t = (zrv_u64x2)__builtin_convertvector((zrv_s64x2)x, zrv_f64x2);
        exact = (zrv_u64x2)(x + limit <= 2 * limit);
    }
    if (!(g & 2u) && !zrv_fpx_all64(exact)) return 0;
    memcpy(d, &t, 16);
    return 1;
}

/* FCVTZS (is_unsigned 0) and FCVTZU of every lane, toward zero. Kept when
 * every lane is in the integer's range (FCVTZU: not negative), where no
 * lane saturates or raises IOC; a lane with a fraction raises IXC, so
 * without FPSR.IXC set every lane must be whole. Lanes out of range are
 * zeroed before the host converts, whose result for them is not used. */
static inline int zrv_fpx_cvtz32(unsigned g, uint64_t* d, const uint64_t* n, int is_unsigned,
                                 unsigned lanes) {
    zrv_f32x4 a;
    zrv_u32x4 t, ok, whole;
    if (!(g & 1u)) return 0;
    memcpy(&a, n, 16);
    if (is_unsigned) {
        ok = (zrv_u32x4)(a >= 0.0f) & (zrv_u32x4)(a < 0x1p32f);
        a = (zrv_f32x4)((zrv_u32x4)a & ok);
        t = __builtin_convertvector(a, zrv_u32x4);
        whole = (zrv_u32x4)(__builtin_convertvector(t, zrv_f32x4) == a);
    } else {
        ok = (zrv_u32x4)(a >= -0x1p31f) & (zrv_u32x4)(a < 0x1p31f);
        a = (zrv_f32x4)((zrv_u32x4)a & ok);
        t = (zrv_u32x4)__builtin_convertvector(a, zrv_s32x4);
        whole = (zrv_u32x4)(__builtin_convertvector((zrv_s32x4)t, zrv_f32x4) == a);
    }
    if (!(g & 2u)) ok &= whole;
    return zrv_fpx_keep32(d, t, ok, lanes);
}

static inline int zrv_fpx_cvtz64(unsigned g, uint64_t* d, const uint64_t* n, int is_unsigned) {
    zrv_f64x2 a;
    zrv_u64x2 t, ok, whole;
    if (!(g & 1u)) return 0;
    memcpy(&a, n, 16);
    if (is_unsigned) {
        ok = (zrv_u64x2)(a >= 0.0) & (zrv_u64x2)(a < 0x1p64);
        a = (zrv_f64x2)((zrv_u64x2)a & ok);
        t = __builtin_convertvector(a, zrv_u64x2);
        whole = (zrv_u64x2)(__builtin_convertvector(t, zrv_f64x2) == a);
    } else {
        ok = (zrv_u64x2)(a >= -0x1p63) & (zrv_u64x2)(a < 0x1p63);
        a = (zrv_f64x2)((zrv_u64x2)a & ok);
        t = (zrv_u64x2)__builtin_convertvector(a, zrv_s64x2);
        whole = (zrv_u64x2)(__builtin_convertvector((zrv_s64x2)t, zrv_f64x2) == a);
    }
    if (!(g & 2u)) ok &= whole;
    if (!zrv_fpx_all64(ok)) return 0;
    memcpy(d, &t, 16);
    return 1;
}

/* Scalar SCVTF and UCVTF of an integer x (a general register, or the low
 * lane of a scalar register) of kind `from`: 0 signed 32-bit, 1 unsigned
 * 32-bit, 2 signed 64-bit, 3 unsigned 64-bit. As for the vector forms, a
 * magnitude up to 2^24 (2^53 into a double, so every 32-bit integer)
 * converts exactly and needs only FPCR at its default; a larger one rounds
 * and needs FPSR.IXC set as well. The host converts with one rounding to
 * nearest, even from an unsigned 64-bit integer. */
static inline float zrv_fpx_int32f(uint64_t x, int from) {
    if (from == 0) return (float)(int32_t)(uint32_t)x;
    if (from == 1) return (float)(uint32_t)x;
    if (from == 2) return (float)(int64_t)x;
    return (float)x;
}

static inline double zrv_fpx_int64f(uint64_t x, int from) {
    if (from == 0) return (double)(int32_t)(uint32_t)x;
    if (from == 1) return (double)(uint32_t)x;
    if (from == 2) return (double)(int64_t)x;
    return (double)x;
}

static inline int zrv_fpx_icvtf32(unsigned g, uint64_t* d, uint64_t x, int from) {
    int exact;
    if (!(g & 1u)) return 0;
    if (from == 0) exact = (uint32_t)x + 0x1000000u <= 0x2000000u;
    else if (from == 1) exact = (uint32_t)x <= 0x1000000u;
    else if (from == 2) exact = x + 0x1000000u <= 0x2000000u;
    else exact = x <= 0x1000000u;
    if (!exact && !(g & 2u)) return 0;
    return zrv_fpx_put(d, (zrv_u32x4)(zrv_f32x4){zrv_fpx_int32f(x, from), 0.0f, 0.0f, 0.0f});
}

static inline int zrv_fpx_icvtf64(unsigned g, uint64_t* d, uint64_t x, int from) {
    const uint64_t limit = UINT64_C(1) << 53;
    int exact = 1;
    if (!(g & 1u)) return 0;
    if (from == 2) exact = x + limit <= 2 * limit;
    else if (from == 3) exact = x <= limit;
    if (!exact && !(g & 2u)) return 0;
    return zrv_fpx_put(d, (zrv_u32x4)(zrv_f64x2){zrv_fpx_int64f(x, from), 0.0});
}

/* Scalar FCVTZS and FCVTZU of the value x toward zero into an integer of
 * kind `to` (as `from` above), zero-extended into *t. Kept where FPCR is at
 * its default and x lies in that integer's range after truncation (no NaN,
 * no saturation: no IOC); a whole x raises no flag, one with a fraction
 * raises IXC and needs FPSR.IXC set. */
static inline int zrv_fpx_cvtz_value(unsigned g, double x, int to, uint64_t* t) {
    int whole;
    if (!(g & 1u)) return 0;
#if DUDORI_FPX_HOST == 2
    /* x86's truncation gives INT64_MIN for a NaN and for anything outside
     * the signed 64-bit range, so each range is one test of the integer;
     * the words whose result would be INT64_MIN itself or above INT64_MAX
     * are left to the exact word. */
    const int64_t w = _mm_cvttsd_si64(_mm_set_sd(x));
    if (to == 0 ? w != (int32_t)w : to == 1 ? (uint64_t)w >> 32 != 0 : to == 2 ? w == INT64_MIN : w < 0) return 0;
    *t = to == 0 ? (uint32_t)w : (uint64_t)w;
    whole = (double)w == x;
#else
    if (to == 0) {
        if (!(x > -0x1p31 - 1.0 && x < 0x1p31)) return 0;
        *t = (uint32_t)(int32_t)x;
        whole = (double)(int32_t)(uint32_t)*t == x;
    } else if (to == 1) {
        if (!(x > -1.0 && x < 0x1p32)) return 0;
        *t = (uint32_t)x;
        whole = (double)*t == x;
    } else if (to == 2) {
        if (!(x >= -0x1p63 && x < 0x1p63)) return 0;
        *t = (uint64_t)(int64_t)x;
        whole = (double)(int64_t)*t == x;
    } else {
        if (!(x > -1.0 && x < 0x1p64)) return 0;
        *t = (uint64_t)x;
        whole = (double)*t == x;
    }
#endif
    return whole || (g & 2u);
}

/* Into a general register (*r), or into a scalar register d (the rest
 * cleared); a single's value is exact as a double. */
static inline int zrv_fpx_fcvtz32(unsigned g, uint64_t* r, uint64_t a, int to) {
    uint64_t t;
    if (!zrv_fpx_cvtz_value(g, (double)dudori_fpx_f(a), to, &t)) return 0;
    *r = t;
    return 1;
}

static inline int zrv_fpx_fcvtz64(unsigned g, uint64_t* r, uint64_t a, int to) {
    uint64_t t;
    if (!zrv_fpx_cvtz_value(g, dudori_fpx_d(a), to, &t)) return 0;
    *r = t;
    return 1;
}

static inline int zrv_fpx_vfcvtz32(unsigned g, uint64_t* d, uint64_t a, int to) {
    uint64_t t;
    return zrv_fpx_cvtz_value(g, (double)dudori_fpx_f(a), to, &t) && zrv_fpx_put(d, (zrv_u32x4)(zrv_u64x2){t, 0});
}

static inline int zrv_fpx_vfcvtz64(unsigned g, uint64_t* d, uint64_t a, int to) {
    uint64_t t;
    return zrv_fpx_cvtz_value(g, dudori_fpx_d(a), to, &t) && zrv_fpx_put(d, (zrv_u32x4)(zrv_u64x2){t, 0});
}

/* The same into a run's local *v, whose gate has FPSR.IXC set: kept where
 * x lies in the integer's range, which also refuses a NaN or an infinity,
 * so that the word takes its operand whole. */
static inline int zrv_fpx_rcvtz32(uint64_t a, int to, zrv_u32x4* v) {
    uint64_t t = 0;
    const int kept = zrv_fpx_cvtz_value(3u, (double)dudori_fpx_f(a), to, &t);
    *v = (zrv_u32x4)(zrv_u64x2){t, 0};
    return kept;
}

static inline int zrv_fpx_rcvtz64(uint64_t a, int to, zrv_u32x4* v) {
    uint64_t t = 0;
    const int kept = zrv_fpx_cvtz_value(3u, dudori_fpx_d(a), to, &t);
    *v = (zrv_u32x4)(zrv_u64x2){t, 0};
    return kept;
}

/* The same into a general register's value *r, which a kept run stores. */
static inline int zrv_fpx_gcvtz32(uint64_t a, int to, uint64_t* r) {
    *r = 0;
    return zrv_fpx_cvtz_value(3u, (double)dudori_fpx_f(a), to, r);
}

static inline int zrv_fpx_gcvtz64(uint64_t a, int to, uint64_t* r) {
    *r = 0;
    return zrv_fpx_cvtz_value(3u, dudori_fpx_d(a), to, r);
}

/* Runs of words tested once. In a run of floating-point words with no label
 * or call between them, each word computes on register values held in
 * locals (the 16 bytes of a register as four 32-bit lanes); the forms below
 * add the lanes they accept to the run's mask (the scalar ones to a flag),
 * those after them test their results' values. Only when every lane in use
 * of every word is accepted do the values go to the registers, else the
 * words run one by one. The rules are the single words'. */
static inline zrv_u32x4 zrv_fpx_dup32(zrv_u32x4 v, unsigned i) {
    const uint32_t e = v[i];
    return (zrv_u32x4){e, e, e, e};
}

static inline zrv_u32x4 zrv_fpx_dup64(zrv_u32x4 v, unsigned i) {
    const uint64_t e = ((zrv_u64x2)v)[i];
    return (zrv_u32x4)(zrv_u64x2){e, e};
}

static inline uint64_t zrv_fpx_half(zrv_u32x4 v, unsigned i) { return ((zrv_u64x2)v)[i]; }

/* The register a result t of 2 or 4 lanes leaves (the high half cleared for
 * 2, whose lanes count as accepted), its accepted lanes ok added to run. */
static inline zrv_u32x4 zrv_fpx_run_lanes(zrv_u32x4 t, zrv_u32x4 ok, unsigned lanes, zrv_u32x4* run) {
    if (lanes == 2) {
        t &= (zrv_u32x4){~0u, ~0u, 0, 0};
        ok |= (zrv_u32x4){0, 0, ~0u, ~0u};
    }
    *run &= ok;
    return t;
}

static inline zrv_u32x4 zrv_fpx_run32(int op, zrv_u32x4 a, zrv_u32x4 b, unsigned lanes, zrv_u32x4* run) {
    zrv_u32x4 midpoint;
    const zrv_u32x4 t = zrv_fpx_result32(op, (zrv_f32x4)a, (zrv_f32x4)b, lanes, &midpoint);
    return zrv_fpx_run_lanes(t, zrv_fpx_exact32(op, a, b, t, midpoint), lanes, run);
}

static inline zrv_u32x4 zrv_fpx_run64(int op, zrv_u32x4 a, zrv_u32x4 b, zrv_u32x4* run) {
    const zrv_u64x2 t = zrv_fpx_result64(op, (zrv_f64x2)a, (zrv_f64x2)b);
    *run &= (zrv_u32x4)zrv_fpx_exact64(op, (zrv_u64x2)a, (zrv_u64x2)b, t);
    return (zrv_u32x4)t;
}

/* The double-precision forms of a run tested on values (the single ones
 * follow at the end of the section). Instead of a lane mask per word, the
 * products, quotients and fused products of a run take the least magnitude
 * of their results into a minimum (a vector lane with a zero factor, or a
 * zero dividend, left out of it), and the sums, differences, products,
 * quotients, fused products and roots add each result times zero to the
 * same value (`fin`, the minimum or 0): a zero while the result is finite,
 * which leaves it as it is, a NaN once one is not, which stays (the
 * minimum of a NaN and a magnitude is the NaN here). The run is kept when
 * every minimum is larger than the smallest normal: the single words'
 * rules, tested once on values that never leave the host's floating-point
 * registers. A quotient's zero, which an infinite divisor may have made,
 * fails the test, and so does a product's: the zero test cost double-precision
 * loops without zeros (LU decomposition, n-body, a matrix product) a fifth
 * to a quarter of their time. A scalar quotient of a zero dividend that an
 * earlier word of the run made (`first` 8), though, is exact (a zero, or a
 * NaN that `fin` finds): it adds its divisor times zero to the minimum
 * instead of its magnitude, which leaves the minimum alone where the
 * divisor is finite and makes it a NaN where it is not, so the quotient
 * still takes the test of an infinite divisor that an earlier word made
 * (`cubic`'s Newton steps divide residues that reach zero: half of the
 * twentieth of its runs left to their words). The run's words then run
 * one by one, where each attempt keeps it. The run's first product or
 * quotient (`first`) gives the minimum its magnitude, where the minimum of
 * it and an infinity would differ only for a NaN, which its result times
 * zero then makes the minimum. A result that later words of the run take
 * whole into sums, differences, products, fused products or roots of their
 * own (which a NaN or an infinity makes one too) adds nothing (`fin` 0).
 * A scalar square (`first` 2: both factors the same value) is its own
 * magnitude, or a NaN, which the minimum leaves alone either way; so is a
 * product or quotient of two values the run left not negative (roots,
 * squares and their sums and products). Taken without its absolute value a
 * result is never above its magnitude, so a wrong sign fails the test.
 * A double product by a value f whose other factor's magnitude the minimum
 * holds already (`first` 4, `hint` 16) takes none of its own: the minimum
 * was scaled by |f| once in front of the first such product
 * (zrv_fpx_scale64). Rounding is monotone, so the rounded product of the
 * minimum and |f| is never above such a product's magnitude. */
static inline float zrv_fpx_fin32(float acc, float r) {
#if DUDORI_FPX_HOST == 2 && defined(__FMA__)
    return __builtin_fmaf(r, 0.0f, acc);
#else
    const float z = r * 0.0f;
    return acc + z;
#endif
}

static inline double zrv_fpx_fin64(double acc, double r) {
#if DUDORI_FPX_HOST == 2 && defined(__FMA__)
    return __builtin_fma(r, 0.0, acc);
#else
    const double z = r * 0.0;
    return acc + z;
#endif
}

static inline zrv_u32x4 zrv_fpx_fs64(int op, uint64_t a, uint64_t b, int first, double* fin, double* least) {
    const double x = dudori_fpx_d(a), y = dudori_fpx_d(b);
    const double r = op == ZRV_FADD ? x + y : op == ZRV_FSUB ? x - y : op == ZRV_FDIV ? x / y : x * y;
    if ((op == ZRV_FMUL || op == ZRV_FDIV) && !(first & 4)) {
        const double k = first & 2 ? r : __builtin_fabs(r);
        const double m = (first & 1) || k < *least ? k : *least;
        *least = op == ZRV_FDIV && (first & 8) && x == 0.0 ? zrv_fpx_fin64(*least, y) : m;
    }
    if (fin) *fin = zrv_fpx_fin64(*fin, r);
    return (zrv_u32x4)(zrv_f64x2){r, 0.0};
}

/* SCVTF and UCVTF of a scalar in a run, whose gate has FPSR.IXC set: a
 * conversion then raises no flag that is not set already and its result,
 * never a NaN, an infinity or a subnormal, needs no test. */
static inline zrv_u32x4 zrv_fpx_fcvtf32(uint64_t x, int from) {
    return (zrv_u32x4)(zrv_f32x4){zrv_fpx_int32f(x, from), 0.0f, 0.0f, 0.0f};
}

static inline zrv_u32x4 zrv_fpx_fcvtf64(uint64_t x, int from) {
    return (zrv_u32x4)(zrv_f64x2){zrv_fpx_int64f(x, from), 0.0};
}

/* The minimum, or each lane of it, and its product by |f| (a NaN product
 * leaves it alone, a NaN minimum stays). */
static inline void zrv_fpx_scale64(double* least, uint64_t f) {
    const double k = *least * __builtin_fabs(dudori_fpx_d(f));
#if DUDORI_FPX_HOST == 2
    *least = _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(k), _mm_set_sd(*least)));
#else
    *least = k < *least ? k : *least;
#endif
}

/* The term of products d*m whose factor d has its square in the scalar
 * minimum (|d| > 2^-511 where the run is kept): |m| * 2^-511, never above
 * the products' magnitudes and above the smallest normal only where they
 * are; one term serves the least magnitude of several factors. A NaN
 * factor may leave the minimum alone: its products are NaNs, which their
 * results times zero find. */
static inline double zrv_fpx_abs64(uint64_t m) { return __builtin_fabs(dudori_fpx_d(m)); }
static inline double zrv_fpx_lesser64(double a, double b) { return b < a ? b : a; }
static inline double zrv_fpx_vleast_abs64(zrv_u32x4 m) {
    const zrv_f64x2 v = (zrv_f64x2)m;
    return zrv_fpx_lesser64(__builtin_fabs(v[0]), __builtin_fabs(v[1]));
}

static inline void zrv_fpx_factor_term64(double* least, double magnitude, int first) {
    const double k = magnitude * 0x1p-511;
    *least = (first & 1) || k < *least ? k : *least;
}

/* a * b + z rounded once; without a host fused multiply-add the scalar
 * attempt's own form decides, a refused result making the minimum zero. */
static inline zrv_u32x4 zrv_fpx_ffma64(uint64_t a, uint64_t b, uint64_t z, double* fin, double* least) {
#if DUDORI_FPX_HOST == 2 && defined(__FMA__)
    const double x = dudori_fpx_d(a), y = dudori_fpx_d(b);
    const double r = __builtin_fma(x, y, dudori_fpx_d(z));
    const double k = __builtin_fabs(r);
    *fin = zrv_fpx_fin64(*fin, r);
    *least = k < *least ? k : *least;
    return (zrv_u32x4)(zrv_f64x2){r, 0.0};
#else
    zrv_u32x4 v;
    (void)fin;
    if (!zrv_fpx_fmaval64(a, b, z, &v)) *least = 0.0;
    return v;
#endif
}

/* The root of a negative number, an infinity or a NaN is not finite; a zero
 * keeps its sign. */
static inline zrv_u32x4 zrv_fpx_fsqrt64(uint64_t a, double* fin, double* least) {
#if DUDORI_FPX_HOST == 2
    const double r = _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(dudori_fpx_d(a))));
    if (fin) *fin = zrv_fpx_fin64(*fin, r);
    (void)least;
    return (zrv_u32x4)(zrv_f64x2){r, 0.0};
#else
    zrv_u32x4 v;
    (void)fin;
    if (!zrv_fpx_sqrtval64(a, &v)) *least = 0.0;
    return v;
#endif
}

/* The lanes of k below those of least, into least; a NaN in k leaves its
 * lane alone (a NaN result is the accumulator's to find). */
static inline zrv_f64x2 zrv_fpx_least64(zrv_f64x2 k, zrv_f64x2 least) {
#if DUDORI_FPX_HOST == 2
    return (zrv_f64x2)_mm_min_pd((__m128d)k, (__m128d)least);
#else
    const zrv_u64x2 below = (zrv_u64x2)(k < least);
    return (zrv_f64x2)(((zrv_u64x2)k & below) | ((zrv_u64x2)least & ~below));
#endif
}

/* The vector forms, on both lanes. `low` marks the lanes the minimum
 * leaves out: their magnitude with every bit set is a NaN, which leaves
 * the minimum alone; sums, differences and roots give no minimum (0). */
static inline zrv_u32x4 zrv_fpx_fv_lanes64(zrv_u64x2 t, zrv_u64x2 low, zrv_f64x2* fin, zrv_f64x2* least) {
#if DUDORI_FPX_HOST == 2 && defined(__FMA__)
    if (fin) *fin = (zrv_f64x2)_mm_fmadd_pd((__m128d)t, _mm_setzero_pd(), (__m128d)*fin);
#else
    if (fin) {
        const zrv_f64x2 z = (zrv_f64x2)t * 0.0;
        *fin += z;
    }
#endif
    if (least) *least = zrv_fpx_least64((zrv_f64x2)((t & UINT64_C(0x7fffffffffffffff)) | low), *least);
    return (zrv_u32x4)t;
}

/* The zero lanes of a factor. One that the run takes from before it
 * (`input`) gets them by integer arithmetic, which the host compiler hoists
 * out of a loop where the factor does not change; it sinks a compare back
 * next to its use. */
static inline zrv_u64x2 zrv_fpx_zero64(zrv_f64x2 x, int input) {
    if (input) return (zrv_u64x2)((zrv_s64x2)(((zrv_u64x2)x & UINT64_C(0x7fffffffffffffff)) - 1u) >> 63);
    return (zrv_u64x2)(x == (zrv_f64x2){0.0, 0.0});
}

/* FADD, FSUB, FABD, FMUL and FDIV: the minimum leaves out every lane of a
 * sum or difference, and the lanes with a zero factor (dividend) of a
 * product (quotient). `hint`: 1 the first operand is an input of the run,
 * 2 the second, 4 the product is the first word to name the run's minimum,
 * which it then sets to its magnitudes, an infinity in the lanes left out
 * (a zero factor makes the product a zero, or a NaN, which stays one),
 * before its term: the minimum of those and an infinity would differ only
 * for a NaN, which the term then makes the minimum. 8 (here and in the
 * fused forms): the lanes with a zero factor stay in the minimum, a test
 * that they fail too (the _rough forms below). */
static inline void zrv_fpx_vscale64(zrv_f64x2* least, uint64_t f) {
    *least = zrv_fpx_least64(*least * __builtin_fabs(dudori_fpx_d(f)), *least);
}

/* 16: a product whose magnitudes the scaled minimum holds (above). */
static inline zrv_u32x4 zrv_fpx_fv64(int op, zrv_u32x4 a, zrv_u32x4 b, int hint, zrv_f64x2* fin, zrv_f64x2* least) {
    zrv_u64x2 low = ~(zrv_u64x2){0, 0};
    const zrv_u64x2 t = zrv_fpx_result64(op, (zrv_f64x2)a, (zrv_f64x2)b);
    if (hint & 16) return zrv_fpx_fv_lanes64(t, low, fin, 0);
    if (op == ZRV_FMUL) low = zrv_fpx_zero64((zrv_f64x2)a, hint & 1) | zrv_fpx_zero64((zrv_f64x2)b, hint & 2);
    if (op == ZRV_FDIV) low = zrv_fpx_zero64((zrv_f64x2)a, hint & 1);
    if (hint & 8) low = (zrv_u64x2){0, 0};
    if ((op == ZRV_FMUL || op == ZRV_FDIV) && (hint & 4)) {
        *least = (zrv_f64x2)((t & UINT64_C(0x7fffffffffffffff)) | (low & UINT64_C(0x7ff0000000000000)));
        return zrv_fpx_fv_lanes64(t, low, fin, 0);
    }
    return zrv_fpx_fv_lanes64(t, low, fin, op == ZRV_FMUL || op == ZRV_FDIV ? least : 0);
}

/* FMLA and FMLS (a negated), only with a hardware fused multiply-add. */
static inline zrv_u32x4 zrv_fpx_fvfma64(zrv_u32x4 z, zrv_u32x4 a, zrv_u32x4 b, int negate, int hint,
                                        zrv_f64x2* fin, zrv_f64x2* least) {
#if DUDORI_FPX_FMA64
    zrv_u64x2 t, x = (zrv_u64x2)a;
    if (negate) x ^= UINT64_C(0x8000000000000000);
    t = zrv_fpx_fma_result64((zrv_f64x2)z, (zrv_f64x2)x, (zrv_f64x2)b);
    return zrv_fpx_fv_lanes64(
        t, hint & 8 ? (zrv_u64x2){0, 0} : zrv_fpx_zero64((zrv_f64x2)x, hint & 1) | zrv_fpx_zero64((zrv_f64x2)b, hint & 2),
        fin, least);
#else
    (void)a; (void)b; (void)negate; (void)hint; (void)fin;
    *least = (zrv_f64x2){0.0, 0.0};
    return z;
#endif
}

/* The products' forms with a zero factor's lanes kept in the minimum: a
 * first test that fails where the exact one does and where a factor is
 * zero, for a copy of a loop that takes the exact test only after it. */
static inline zrv_u32x4 zrv_fpx_fv64_rough(int op, zrv_u32x4 a, zrv_u32x4 b, int hint, zrv_f64x2* fin,
                                           zrv_f64x2* least) {
    return zrv_fpx_fv64(op, a, b, hint | 8, fin, least);
}
static inline zrv_u32x4 zrv_fpx_fvfma64_rough(zrv_u32x4 z, zrv_u32x4 a, zrv_u32x4 b, int negate, int hint,
                                              zrv_f64x2* fin, zrv_f64x2* least) {
    return zrv_fpx_fvfma64(z, a, b, negate, hint | 8, fin, least);
}

/* The second of two passes run at once goes on with the first pass's
 * minimum (one test then serves both): its first product takes its
 * magnitudes into the minimum instead of setting it (hint 4 cleared). The
 * minimum of a NaN and a magnitude stays the NaN, as within a pass. */
static inline zrv_u32x4 zrv_fpx_fv64_on(int op, zrv_u32x4 a, zrv_u32x4 b, int hint, zrv_f64x2* fin, zrv_f64x2* least) {
    return zrv_fpx_fv64(op, a, b, hint & ~4, fin, least);
}
static inline zrv_u32x4 zrv_fpx_fv64_rough_on(int op, zrv_u32x4 a, zrv_u32x4 b, int hint, zrv_f64x2* fin,
                                              zrv_f64x2* least) {
    return zrv_fpx_fv64(op, a, b, (hint & ~4) | 8, fin, least);
}

/* FSQRT: without native floating point (whose gate stays closed) the
 * minimum is made zero. */
static inline zrv_u32x4 zrv_fpx_fvsqrt64(zrv_u32x4 a, zrv_f64x2* fin, zrv_f64x2* least) {
    zrv_u64x2 ok;
    const zrv_u64x2 t = zrv_fpx_sqrt_lanes64((zrv_u64x2)a, &ok);
#if DUDORI_FPX_HOST == 0
    *least = (zrv_f64x2){0.0, 0.0};
#endif
    (void)least;
    return zrv_fpx_fv_lanes64(t, ~(zrv_u64x2){0, 0}, fin, 0);
}

/* Whether a run's minima are larger than the smallest normal (a NaN, from a
 * result that is not finite, is not). */
static inline int zrv_fpx_fine64(double least) { return least > DBL_MIN; }
static inline int zrv_fpx_vfine64(zrv_f64x2 least) {
    return zrv_fpx_all64((zrv_u64x2)(least > (zrv_f64x2){DBL_MIN, DBL_MIN}));
}

/* The single-precision vector forms, tested on values as the double ones:
 * on 2 or 4 lanes, the others cleared and left out of the minimum. */
static inline zrv_f32x4 zrv_fpx_least32(zrv_f32x4 k, zrv_f32x4 least) {
#if DUDORI_FPX_HOST == 2
    return (zrv_f32x4)_mm_min_ps((__m128)k, (__m128)least);
#else
    const zrv_u32x4 below = (zrv_u32x4)(k < least);
    return (zrv_f32x4)(((zrv_u32x4)k & below) | ((zrv_u32x4)least & ~below));
#endif
}

static inline zrv_u32x4 zrv_fpx_fv_lanes32(zrv_u32x4 t, zrv_u32x4 low, unsigned lanes, zrv_f32x4* fin,
                                           zrv_f32x4* least) {
    if (lanes == 2) {
        t &= (zrv_u32x4){~0u, ~0u, 0, 0};
        low |= (zrv_u32x4){0, 0, ~0u, ~0u};
    }
#if DUDORI_FPX_HOST == 2 && defined(__FMA__)
    if (fin) *fin = (zrv_f32x4)_mm_fmadd_ps((__m128)t, _mm_setzero_ps(), (__m128)*fin);
#else
    if (fin) {
        const zrv_f32x4 z = (zrv_f32x4)t * 0.0f;
        *fin += z;
    }
#endif
    if (least) *least = zrv_fpx_least32((zrv_f32x4)((t & 0x7fffffffu) | low), *least);
    return t;
}

static inline zrv_u32x4 zrv_fpx_zero32(zrv_f32x4 x, int input) {
    if (input) return (zrv_u32x4)((zrv_s32x4)(((zrv_u32x4)x & 0x7fffffffu) - 1u) >> 31);
    return (zrv_u32x4)(x == (zrv_f32x4){0.0f, 0.0f, 0.0f, 0.0f});
}

static inline zrv_f32x4 zrv_fpx_first_least32(zrv_u32x4 t, zrv_u32x4 low, unsigned lanes) {
    if (lanes == 2) {
        t &= (zrv_u32x4){~0u, ~0u, 0, 0};
        low |= (zrv_u32x4){0, 0, ~0u, ~0u};
    }
    return (zrv_f32x4)((t & 0x7fffffffu) | (low & 0x7f800000u));
}

static inline zrv_u32x4 zrv_fpx_fv32(int op, zrv_u32x4 a, zrv_u32x4 b, unsigned lanes, int hint, zrv_f32x4* fin,
                                     zrv_f32x4* least) {
    zrv_u32x4 midpoint, low = ~(zrv_u32x4){0, 0, 0, 0};
    const zrv_u32x4 t = zrv_fpx_result32(op, (zrv_f32x4)a, (zrv_f32x4)b, lanes, &midpoint);
    if (op == ZRV_FMUL) low = zrv_fpx_zero32((zrv_f32x4)a, hint & 1) | zrv_fpx_zero32((zrv_f32x4)b, hint & 2);
    if (op == ZRV_FDIV) low = zrv_fpx_zero32((zrv_f32x4)a, hint & 1);
    if (hint & 8) low = (zrv_u32x4){0, 0, 0, 0};
    if ((op == ZRV_FMUL || op == ZRV_FDIV) && (hint & 4)) {
        *least = zrv_fpx_first_least32(t, low, lanes);
        return zrv_fpx_fv_lanes32(t, low, lanes, fin, 0);
    }
    return zrv_fpx_fv_lanes32(t, low, lanes, fin, op == ZRV_FMUL || op == ZRV_FDIV ? least : 0);
}

static inline zrv_u32x4 zrv_fpx_fvfma32(zrv_u32x4 z, zrv_u32x4 a, zrv_u32x4 b, int negate, unsigned lanes,
                                        int hint, zrv_f32x4* fin, zrv_f32x4* least) {
    zrv_u32x4 t, midpoint, low;
    if (negate) a ^= 0x80000000u;
    t = zrv_fpx_fma_result32((zrv_f32x4)z, (zrv_f32x4)a, (zrv_f32x4)b, &midpoint);
    low = hint & 8 ? (zrv_u32x4){0, 0, 0, 0}
                   : (zrv_fpx_zero32((zrv_f32x4)a, hint & 1) | zrv_fpx_zero32((zrv_f32x4)b, hint & 2)) & ~midpoint;
    t = zrv_fpx_fv_lanes32(t, low, lanes, fin, least);
    if (lanes == 2) midpoint &= (zrv_u32x4){~0u, ~0u, 0, 0};
    *least = (zrv_f32x4)((zrv_u32x4)*least & ~midpoint);
    return t;
}

static inline zrv_u32x4 zrv_fpx_fv32_rough(int op, zrv_u32x4 a, zrv_u32x4 b, unsigned lanes, int hint,
                                           zrv_f32x4* fin, zrv_f32x4* least) {
    return zrv_fpx_fv32(op, a, b, lanes, hint | 8, fin, least);
}

static inline zrv_u32x4 zrv_fpx_fvfma32_rough(zrv_u32x4 z, zrv_u32x4 a, zrv_u32x4 b, int negate, unsigned lanes,
                                              int hint, zrv_f32x4* fin, zrv_f32x4* least) {
    return zrv_fpx_fvfma32(z, a, b, negate, lanes, hint | 8, fin, least);
}

/* The second pass's forms (zrv_fpx_fv64_on). */
static inline zrv_u32x4 zrv_fpx_fv32_on(int op, zrv_u32x4 a, zrv_u32x4 b, unsigned lanes, int hint, zrv_f32x4* fin,
                                        zrv_f32x4* least) {
    return zrv_fpx_fv32(op, a, b, lanes, hint & ~4, fin, least);
}
static inline zrv_u32x4 zrv_fpx_fv32_rough_on(int op, zrv_u32x4 a, zrv_u32x4 b, unsigned lanes, int hint,
                                              zrv_f32x4* fin, zrv_f32x4* least) {
    return zrv_fpx_fv32(op, a, b, lanes, (hint & ~4) | 8, fin, least);
}

/* Two passes of a run at once on 8 lanes with 256-bit host vectors (the
 * first pass in the low four): zrv_fpx_fv32's sums, differences and
 * products on 4 lanes each, one minimum for both passes. */
#if defined(__AVX__)
typedef uint32_t zrv_u32x8 __attribute__((vector_size(32)));
typedef int32_t zrv_s32x8 __attribute__((vector_size(32)));
typedef float zrv_f32x8 __attribute__((vector_size(32)));
static inline zrv_u32x8 zrv_fpx_wzero32(zrv_u32x8 x, int input) {
    if (input) return (zrv_u32x8)((zrv_s32x8)((x & 0x7fffffffu) - 1u) >> 31);
    return (zrv_u32x8)((zrv_f32x8)x == (zrv_f32x8){0});
}
static inline zrv_u32x8 zrv_fpx_fw32(int op, zrv_u32x8 a, zrv_u32x8 b, int hint, zrv_f32x8* fin, zrv_f32x8* least) {
    const zrv_f32x8 x = (zrv_f32x8)a, y = (zrv_f32x8)b;
    const zrv_u32x8 t = (zrv_u32x8)(op == ZRV_FADD ? x + y : op == ZRV_FSUB ? x - y : x * y);
    const zrv_u32x8 low = hint & 8 ? (zrv_u32x8){0} : zrv_fpx_wzero32(a, hint & 1) | zrv_fpx_wzero32(b, hint & 2);
    const zrv_f32x8 k = (zrv_f32x8)((t & 0x7fffffffu) | (hint & 4 ? low & 0x7f800000u : low));
    if (op == ZRV_FMUL && (hint & 4)) *least = k;
    if (fin) *fin += (zrv_f32x8)t * 0.0f;
    if (op == ZRV_FMUL && !(hint & 4)) {
        const zrv_u32x8 below = (zrv_u32x8)(k < *least);
        *least = (zrv_f32x8)(((zrv_u32x8)k & below) | ((zrv_u32x8)*least & ~below));
    }
    return t;
}
static inline int zrv_fpx_wfine32(zrv_f32x8 least) {
    const zrv_f32x8 m = (zrv_f32x8){FLT_MIN, FLT_MIN, FLT_MIN, FLT_MIN, FLT_MIN, FLT_MIN, FLT_MIN, FLT_MIN};
    return __builtin_ia32_movmskps256((zrv_f32x8)(least > m)) == 0xff;
}
#endif

static inline zrv_u32x4 zrv_fpx_fvsqrt32(zrv_u32x4 a, unsigned lanes, zrv_f32x4* fin, zrv_f32x4* least) {
    zrv_u32x4 ok;
    const zrv_u32x4 t = zrv_fpx_sqrt_lanes32(a, &ok);
#if DUDORI_FPX_HOST == 0
    *least = (zrv_f32x4){0.0f, 0.0f, 0.0f, 0.0f};
#endif
    (void)least;
    return zrv_fpx_fv_lanes32(t, ~(zrv_u32x4){0, 0, 0, 0}, lanes, fin, 0);
}

/* A vector product or fused product whose factors (and addend) the lifter
 * follows on grids, as the scalar single forms below: no magnitude of its
 * own, only its result times zero into `fin`; without a host fused
 * multiply-add a lane whose double-precision sum lies at a midpoint makes
 * the minimum zero there (`fail`). */
static inline zrv_u32x4 zrv_fpx_bv32(zrv_u32x4 a, zrv_u32x4 b, zrv_f32x4* fin, unsigned lanes) {
    zrv_u32x4 midpoint;
    const zrv_u32x4 t = zrv_fpx_result32(ZRV_FMUL, (zrv_f32x4)a, (zrv_f32x4)b, lanes, &midpoint);
    return zrv_fpx_fv_lanes32(t, ~(zrv_u32x4){0, 0, 0, 0}, lanes, fin, 0);
}

static inline zrv_u32x4 zrv_fpx_bvfma32(zrv_u32x4 z, zrv_u32x4 a, zrv_u32x4 b, int negate, unsigned lanes,
                                        zrv_f32x4* fin, zrv_f32x4* fail) {
    zrv_u32x4 t, midpoint;
    if (negate) a ^= 0x80000000u;
    t = zrv_fpx_fma_result32((zrv_f32x4)z, (zrv_f32x4)a, (zrv_f32x4)b, &midpoint);
    t = zrv_fpx_fv_lanes32(t, ~(zrv_u32x4){0, 0, 0, 0}, lanes, fin, 0);
    if (lanes == 2) midpoint &= (zrv_u32x4){~0u, ~0u, 0, 0};
    *fail = (zrv_f32x4)((zrv_u32x4)*fail & ~midpoint);
    return t;
}

static inline int zrv_fpx_vfine32(zrv_f32x4 least) {
    return zrv_fpx_all32((zrv_u32x4)(least > (zrv_f32x4){FLT_MIN, FLT_MIN, FLT_MIN, FLT_MIN}), 4);
}

/* The scalar single-precision forms of a run are tested on their operands
 * rather than on their results' magnitudes. A value is on the grid of 2^e where
 * it is a whole multiple of 2^e: a whole number is on that of 1; a value
 * that is zero or at least 2^-40 in magnitude (the band test below, of a
 * value the run reads from before it where the run starts, of one it makes
 * where it is made, only in the lanes in use) is on that of 2^-63, as its
 * last bit is worth that at least; a product of values on the grids of 2^e
 * and 2^f is on that of 2^(e+f), a sum or difference on the finer of its
 * operands' grids, and so is each rounded: above 2^(g+23) the rounding keeps a
 * multiple of 2^g, below it a multiple is a single already; every single
 * is on that of 2^-149. The lifter follows each value's grid through the
 * run (zrv_fpx_band32 where a value is not known to lie on one fine
 * enough; a test raised for a later product scales its operand, as below):
 * the factors of every product and fused product together on that of
 * 2^-149, every dividend on that of 2^-63; every
 * divisor takes a test that it lies below 2^63 (`divisor`), and every
 * result that no later word takes whole the finite test (`fin`, zero while
 * every result is finite, a NaN once one is not). Then an exact result of a
 * product, a fused product or a sum that lies below the smallest normal is
 * on 2^-149's grid, a single itself, which rounds to nothing and so raises
 * no underflow; a quotient is at least 2^-63 / 2^63 and a root at least
 * 2^-75: nothing underflows.
 * An overflow, an invalid operation and a division by zero leave an
 * infinity or a NaN, which the finite test finds, as does a NaN or an
 * infinity operand, which makes the result one (a divisor's, whose test
 * fails at one, aside). The host's results are then the guest's bit for
 * bit and the words raise no flag but inexact, which the gate has set. A
 * zero factor costs nothing (affine transforms multiply by the zeros of
 * their last row at every pass), and neither does a chain of fused
 * products of tested factors. A vector product or fused product by element,
 * or lane by lane whose factors take no band test on a value from before
 * the run, whose addend takes none either, goes the same way (zrv_fpx_bv32,
 * zrv_fpx_bvfma32); any other vector word's
 * result, which its minimum tests, has no known grid. `fail` (fused products and roots) is made a
 * NaN where the host has no exact form of its own for a result. */
#if DUDORI_FPX_HOST == 2 && defined(__SSE4_1__)
#include <smmintrin.h>
#endif
static inline zrv_u32x4 zrv_fpx_lane_mask32(unsigned lanes) {
    return (zrv_u32x4){lanes & 1u ? ~0u : 0u, lanes & 2u ? ~0u : 0u, lanes & 4u ? ~0u : 0u, lanes & 8u ? ~0u : 0u};
}

/* Twice a lane's bits, the sign shifted out, less one: a zero wraps to the
 * largest number, 2^-40 becomes 0x56ffffff and every magnitude above it
 * more; `band` keeps the least of those of the lanes in `lanes` (a mask of
 * lanes 0 to 3, the others taken as zeros). */
static inline void zrv_fpx_band32(zrv_u32x4* band, zrv_u32x4 v, unsigned lanes) {
    zrv_u32x4 u = v + v;
    if (lanes != 15u) u &= zrv_fpx_lane_mask32(lanes);
    u -= 1u;
#if DUDORI_FPX_HOST == 2 && defined(__SSE4_1__)
    *band = (zrv_u32x4)_mm_min_epu32((__m128i)u, (__m128i)*band);
#else
    {
        const zrv_u32x4 below = (zrv_u32x4)(u < *band);
        *band = (u & below) | (*band & ~below);
    }
#endif
}

/* A value's lanes scaled by powers of two 2^k (k >= 0) for the band test,
 * which then asks of them zero or at least 2^(-40-k) in magnitude (the grid
 * of 2^(-63-k)): a single times 2^k is exact, subnormals too, but for an
 * overflow, whose infinity passes as its operand would, and a NaN stays
 * one. */
static inline zrv_u32x4 zrv_fpx_band_scale32(zrv_u32x4 v, zrv_f32x4 scale) {
    return (zrv_u32x4)((zrv_f32x4)v * scale);
}

/* The same of the low lanes of four values at once. */
static inline void zrv_fpx_band32x4(zrv_u32x4* band, zrv_u32x4 a, zrv_u32x4 b, zrv_u32x4 c, zrv_u32x4 d) {
    zrv_fpx_band32(band, (zrv_u32x4){a[0], b[0], c[0], d[0]}, 15u);
}

static inline int zrv_fpx_banded32(zrv_u32x4 band) {
    return zrv_fpx_all32((zrv_u32x4)(band >= 0x56ffffffu), 4);
}

/* The second accumulator's edge, 2^-36 (the factors of products that a
 * later product takes whole, on 2^-118's grid together). */
static inline int zrv_fpx_banded_raised32(zrv_u32x4 band) {
    return zrv_fpx_all32((zrv_u32x4)(band >= 0x5affffffu), 4);
}

/* 2^65 times a divisor is finite where it lies below 2^63. */
static inline zrv_u32x4 zrv_fpx_bs32(int op, uint64_t a, uint64_t b, float* fin, float* divisor) {
    const float x = dudori_fpx_f(a), y = dudori_fpx_f(b);
    const float r = op == ZRV_FADD ? x + y : op == ZRV_FSUB ? x - y : op == ZRV_FDIV ? x / y : x * y;
    if (fin) *fin = zrv_fpx_fin32(*fin, r);
    if (divisor) *divisor = zrv_fpx_fin32(*divisor, y * 0x1p65f);
    return (zrv_u32x4)(zrv_f32x4){r, 0.0f, 0.0f, 0.0f};
}

static inline zrv_u32x4 zrv_fpx_bfma32(uint64_t a, uint64_t b, uint64_t z, float* fin, float* fail) {
#if DUDORI_FPX_HOST == 2 && defined(__FMA__)
    const float r = __builtin_fmaf(dudori_fpx_f(a), dudori_fpx_f(b), dudori_fpx_f(z));
    (void)fail;
    if (fin) *fin = zrv_fpx_fin32(*fin, r);
    return (zrv_u32x4)(zrv_f32x4){r, 0.0f, 0.0f, 0.0f};
#else
    zrv_u32x4 v;
    (void)fin;
    if (!zrv_fpx_fmaval32(a, b, z, &v)) *fail = __builtin_nanf("");
    return v;
#endif
}

static inline zrv_u32x4 zrv_fpx_bsqrt32(uint64_t a, float* fin, float* fail) {
#if DUDORI_FPX_HOST == 2
    const float r = _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(dudori_fpx_f(a))));
    (void)fail;
    if (fin) *fin = zrv_fpx_fin32(*fin, r);
    return (zrv_u32x4)(zrv_f32x4){r, 0.0f, 0.0f, 0.0f};
#else
    zrv_u32x4 v;
    (void)fin;
    if (!zrv_fpx_sqrtval32(a, &v)) *fail = __builtin_nanf("");
    return v;
#endif
}






/* Whether every result was finite. */
static inline int zrv_fpx_finite32(float fin) { return fin == 0.0f; }

/* The same of a sum of chains: each term is a result times zero added to
 * +0, so the sum is +0 or a NaN, and its bits are compared, one branch
 * where a compare of floats takes two (equal, and not unordered); a -0
 * would only send the run to its words. */
static inline int zrv_fpx_finite32_sum(float sum) {
    uint32_t bits;
    memcpy(&bits, &sum, 4);
    return bits == 0;
}
)ZRV";
}

}  // namespace kestrune::simd
