// Template of the generated runtime header "dudori_runtime.h": the guest
// register record, the host memory bridge, the helper prototypes, the exact
// conversion helpers and, for interface version 6, the native floating-point
// attempts (FPX1).
#include <cstdint>
#include <cstdio>
#include <string>

#include "translate/runtime_text.h"
#include "translate/translate.h"

namespace zunt::dudori {
namespace {

// Include guard, standard headers, DUDORI_INLINE and the inline helpers of
// exact floating point.
constexpr const char* kPrologue = R"DUDORI(#ifndef ZUNT_DUDORI_RUNTIME_H
#define ZUNT_DUDORI_RUNTIME_H
/* Contract between lifted code and the runtime: the guest register record,
 * the host memory bridge and the helpers that translated code calls. */
#include <stdint.h>
#include <stddef.h>
#include <string.h>
#include <stdlib.h>
#ifdef _MSC_VER
#include <intrin.h>
#endif

#if defined(_MSC_VER)
#define DUDORI_INLINE __forceinline
#elif defined(__GNUC__) || defined(__clang__)
#define DUDORI_INLINE inline __attribute__((always_inline))
#else
#define DUDORI_INLINE inline
#endif

/* V of a sum or difference of two words at a width: the host compiler's
 * signed overflow test (one flag read on x86), else the sign bits' rule. */
#if defined(__GNUC__) || defined(__clang__)
#define DUDORI_VADD32(a, b) __builtin_add_overflow((int32_t)(a), (int32_t)(b), &(int32_t){0})
#define DUDORI_VSUB32(a, b) __builtin_sub_overflow((int32_t)(a), (int32_t)(b), &(int32_t){0})
#define DUDORI_VADD64(a, b) __builtin_add_overflow((int64_t)(a), (int64_t)(b), &(int64_t){0})
#define DUDORI_VSUB64(a, b) __builtin_sub_overflow((int64_t)(a), (int64_t)(b), &(int64_t){0})
#else
#define DUDORI_VADD32(a, b) ((int32_t)(~((uint32_t)(a) ^ (uint32_t)(b)) & ((uint32_t)(a) ^ ((uint32_t)(a) + (uint32_t)(b)))) < 0)
#define DUDORI_VSUB32(a, b) ((int32_t)(((uint32_t)(a) ^ (uint32_t)(b)) & ((uint32_t)(a) ^ ((uint32_t)(a) - (uint32_t)(b)))) < 0)
#define DUDORI_VADD64(a, b) ((int64_t)(~((uint64_t)(a) ^ (uint64_t)(b)) & ((uint64_t)(a) ^ ((uint64_t)(a) + (uint64_t)(b)))) < 0)
#define DUDORI_VSUB64(a, b) ((int64_t)(((uint64_t)(a) ^ (uint64_t)(b)) & ((uint64_t)(a) ^ ((uint64_t)(a) - (uint64_t)(b)))) < 0)
#endif

/* Index of the highest set bit of a non-zero word. */
DUDORI_INLINE int dudori_bit_index64(uint64_t w) {
#if defined(__GNUC__) || defined(__clang__)
    return 63 - __builtin_clzll(w);
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_ARM64))
    unsigned long i;
    _BitScanReverse64(&i, w);
    return (int)i;
#else
    int n = 0;
    if (w >> 32) { n += 32; w >>= 32; }
    if (w >> 16) { n += 16; w >>= 16; }
    if (w >> 8) { n += 8; w >>= 8; }
    if (w >> 4) { n += 4; w >>= 4; }
    if (w >> 2) { n += 2; w >>= 2; }
    if (w >> 1) { n += 1; }
    return n;
#endif
}

/* RBIT: the compiler's bit reversal where it has one (clang then also
 * folds a count of leading zeros of it into one of trailing zeros, the
 * usual pair for the lowest set bit), else three swaps of ever wider fields
 * and a byte swap. */
#if defined(__has_builtin)
#if __has_builtin(__builtin_bitreverse64) && __has_builtin(__builtin_bitreverse32)
#define DUDORI_BITREVERSE 1
#endif
#endif
static DUDORI_INLINE uint64_t dudori_rbit64(uint64_t v) {
#if defined(DUDORI_BITREVERSE)
    return __builtin_bitreverse64(v);
#else
    v = ((v >> 1) & 0x5555555555555555ULL) | ((v & 0x5555555555555555ULL) << 1);
    v = ((v >> 2) & 0x3333333333333333ULL) | ((v & 0x3333333333333333ULL) << 2);
    v = ((v >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((v & 0x0F0F0F0F0F0F0F0FULL) << 4);
    return __builtin_bswap64(v);
#endif
}
static DUDORI_INLINE uint32_t dudori_rbit32(uint32_t v) {
#if defined(DUDORI_BITREVERSE)
    return __builtin_bitreverse32(v);
#else
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    return __builtin_bswap32(v);
#endif
}

/* Highest set bit of a little-endian array of words, or -1 when all are 0. */
DUDORI_INLINE int dudori_fp_top_bit(const uint64_t* p, unsigned count) {
    while (count > 0) {
        --count;
        if (p[count]) return (int)(count * 64u) + dudori_bit_index64(p[count]);
    }
    return -1;
}

/* 1 when any bit below the round bit cut - 1 is set (bits 0 to cut - 2). */
DUDORI_INLINE unsigned dudori_fp_sticky(const uint64_t* p, unsigned count, int cut) {
    unsigned below, whole, i;
    if (cut <= 1) return 0;
    below = (unsigned)(cut - 1);
    whole = below / 64u;
    for (i = 0; i < whole && i < count; ++i)
        if (p[i]) return 1;
    if (whole < count && (below % 64u) != 0 &&
        (p[whole] & ((UINT64_C(1) << (below % 64u)) - 1)) != 0)
        return 1;
    return 0;
}

/* Floating point (the low fp_bits of bits) to a signed or unsigned integer of
 * int_bits after scaling by 2^fbits, rounded in rmode (0 nearest even, 1 up,
 * 2 down, 3 toward zero, 4 nearest away) and saturated. FPSR: IOC for NaN,
 * infinity and out of range, IXC when rounded, IDC for a flushed input. */
static DUDORI_INLINE uint64_t dudori_fp_convert_to_int(uint64_t bits, int fp_bits, int int_bits,
                                                      int fbits, int is_signed, int rmode,
                                                      uint64_t fpcr, uint64_t* fpsr) {
    const int frac_bits = fp_bits == 64 ? 52 : 23;
    const int bias = fp_bits == 64 ? 1023 : 127;
    const int exp_ones = fp_bits == 64 ? 2047 : 255;
    const uint64_t value = fp_bits == 64 ? bits : (bits & UINT64_C(0xffffffff));
    const int negative = (int)(value >> (fp_bits - 1)) & 1;
    const int exp = (int)((value >> frac_bits) & (uint64_t)exp_ones);
    const uint64_t int_mask = int_bits == 64 ? ~UINT64_C(0) : UINT64_C(0xffffffff);
    const uint64_t sign_bit = UINT64_C(1) << (int_bits - 1);
    const uint64_t limit = is_signed ? (negative ? sign_bit : sign_bit - 1) : int_mask;
    const uint64_t saturated = negative ? (is_signed ? sign_bit : 0) : limit;
    uint64_t mantissa = value & ((UINT64_C(1) << frac_bits) - 1);
    uint64_t magnitude = 0;
    int shift, inexact = 0, invalid = 0;
    if (exp == exp_ones) {
        *fpsr |= 1u;
        return mantissa ? 0 : saturated;
    }
    if (exp == 0) {
        if (mantissa == 0) return 0;
        if (fpcr & (UINT64_C(1) << 24)) {
            *fpsr |= 128u;
            return 0;
        }
    } else {
        mantissa |= UINT64_C(1) << frac_bits;
    }
    shift = (exp ? exp : 1) - bias - frac_bits + fbits;
    if (shift >= 0) {
        if (shift >= 64 || mantissa > (limit >> shift)) invalid = 1;
        else magnitude = mantissa << shift;
    } else {
        int dropped = -shift, up = 0;
        uint64_t rest, half;
        if (dropped >= 64) {
            /* Everything is dropped and the value is below one half. */
            inexact = 1;
            up = (rmode == 1 && !negative) || (rmode == 2 && negative);
        } else {
            magnitude = mantissa >> dropped;
            rest = mantissa & ((UINT64_C(1) << dropped) - 1);
            half = UINT64_C(1) << (dropped - 1);
            inexact = rest != 0;
            if (rmode == 0) up = rest > half || (rest == half && (magnitude & 1));
            else if (rmode == 4) up = rest >= half;
            else if (rmode == 1) up = inexact && !negative;
            else if (rmode == 2) up = inexact && negative;
        }
        magnitude += (uint64_t)up;
        if (magnitude > limit) invalid = 1;
    }
    if (negative && !is_signed && magnitude != 0) invalid = 1;
    if (invalid) {
        *fpsr |= 1u;
        return saturated;
    }
    if (inexact) *fpsr |= 16u;
    return (negative ? 0 - magnitude : magnitude) & int_mask;
}

/* FCVTZS and FCVTZU with fbits fraction bits: toward zero, then saturated. */
static DUDORI_INLINE uint64_t dudori_fp_to_fixed(uint64_t bits, int fp_bits, int int_bits,
                                                int fbits, int is_signed, uint64_t fpcr,
                                                uint64_t* fpsr) {
    return dudori_fp_convert_to_int(bits, fp_bits, int_bits, fbits, is_signed, 3, fpcr, fpsr);
}

/* FCVTNS to FCVTAU: rounded in rmode, then saturated; zero-extended. */
static DUDORI_INLINE uint64_t dudori_fp_to_int(uint64_t bits, int fp_bits, int int_bits,
                                              int is_signed, int rmode, uint64_t fpcr,
                                              uint64_t* fpsr) {
    return dudori_fp_convert_to_int(bits, fp_bits, int_bits, 0, is_signed, rmode, fpcr, fpsr);
}

/* SCVTF and UCVTF: the integer in the low int_bits of bits divided by
 * 2^fbits, rounded once by FPCR.RMode; IXC when rounded. Integer only. */
static DUDORI_INLINE uint64_t dudori_fixed_to_fp(uint64_t bits, int fp_bits, int int_bits,
                                                int fbits, int is_signed, uint64_t fpcr,
                                                uint64_t* fpsr) {
    const int frac_bits = fp_bits == 64 ? 52 : 23;
    const int bias = fp_bits == 64 ? 1023 : 127;
    const int rmode = (int)((fpcr >> 22) & 3);
    const uint64_t int_mask = int_bits == 64 ? ~UINT64_C(0) : UINT64_C(0xffffffff);
    uint64_t magnitude = bits & int_mask, mantissa;
    int negative = 0, top, exp;
    if (is_signed && ((magnitude >> (int_bits - 1)) & 1)) {
        negative = 1;
        magnitude = (0 - magnitude) & int_mask;
    }
    if (magnitude == 0) return 0;
    top = dudori_bit_index64(magnitude);
    exp = top - fbits;
    if (top <= frac_bits) {
        mantissa = magnitude << (frac_bits - top);
    } else {
        const int dropped = top - frac_bits;
        const uint64_t rest = magnitude & ((UINT64_C(1) << dropped) - 1);
        const uint64_t half = UINT64_C(1) << (dropped - 1);
        int up = 0;
        mantissa = magnitude >> dropped;
        if (rest != 0) {
            *fpsr |= 16u;
            if (rmode == 0) up = rest > half || (rest == half && (mantissa & 1));
            else if (rmode == 1) up = !negative;
            else if (rmode == 2) up = negative;
        }
        if (up && ((++mantissa) >> (frac_bits + 1)) != 0) {
            mantissa >>= 1;
            ++exp;
        }
    }
    return ((uint64_t)negative << (fp_bits - 1)) | ((uint64_t)(exp + bias) << frac_bits) |
           (mantissa & ((UINT64_C(1) << frac_bits) - 1));
}

)DUDORI";

// Definitions that interface version 6 adds right after its version line.
constexpr const char* kFpxAttributes = R"DUDORI(#if defined(_MSC_VER) && !defined(__clang__)
#define DUDORI_NOINLINE __declspec(noinline)
#elif defined(__GNUC__) || defined(__clang__)
#define DUDORI_NOINLINE __attribute__((noinline))
#else
#define DUDORI_NOINLINE
#endif
#if defined(__GNUC__) || defined(__clang__)
#define DUDORI_LIKELY(x) __builtin_expect(!!(x), 1)
#else
#define DUDORI_LIKELY(x) (x)
#endif
)DUDORI";

// The host memory bridge, the guest register record and the prototypes of
// the helpers defined in dudori_runtime.c.
constexpr const char* kContract = R"DUDORI(
/* Host memory bridge, filled once by the runtime. Plain memory pages are
 * reached through the page table; everything else through the callbacks. */
typedef struct DudoriHostMem {
    void* user; /* first argument of every callback */
    uint64_t (*load)(void* user, uint64_t va, uint32_t size);
    void (*store)(void* user, uint64_t va, uint32_t size, uint64_t value);
    uint64_t (*excl_load)(void* user, uint64_t va, uint32_t size);
    uint32_t (*excl_store)(void* user, uint64_t va, uint32_t size, uint64_t value); /* 0 stored */
    void (*clear_excl)(void* user);
    uint64_t (*read_cntpct)(void* user);
    void (*excl_load_pair)(void* user, uint64_t va, uint32_t size, uint64_t* lo, uint64_t* hi);
    uint32_t (*excl_store_pair)(void* user, uint64_t va, uint32_t size, uint64_t lo, uint64_t hi);
    const void* page_entries;    /* host page table, or null: callbacks only */
    uint64_t page_entry_stride;  /* bytes per entry */
    uint64_t page_bits;          /* log2 of the page size */
    uint64_t pointer_mask;       /* host pointer (biased by the page's guest base) */
    uint64_t address_space_max;  /* first guest address beyond the table */
    const uint64_t* guard_generation; /* reserved: null */
    uint64_t page_type_mask;
    uint64_t page_type_memory;
    uint64_t page_type_debug;
    uint64_t page_type_rasterizer_cached;
    uint64_t* counters;          /* DUDORI_MEM_SLOT_COUNT counters, or null */
} DudoriHostMem;

/* Slots of DudoriHostMem.counters. */
enum DudoriGuestMemCounter {
    DUDORI_MEM_FAST_PATH_HITS = 0, /* resolved to a plain memory page */
    DUDORI_MEM_GPU_TRACKED,        /* page tracked by the GPU */
    DUDORI_MEM_DEBUG,              /* debug page */
    DUDORI_MEM_OTHER,              /* unmapped, page-crossing or outside the space */
    DUDORI_MEM_SLOT_COUNT
};

typedef char dudori_memcounter_count[(DUDORI_MEM_SLOT_COUNT == 4) ? 1 : -1];
typedef char dudori_bridgemem_ptemask[(offsetof(DudoriHostMem, page_type_mask) == 120) ? 1 : -1];
typedef char dudori_bridgemem_ptemem[(offsetof(DudoriHostMem, page_type_memory) == 128) ? 1 : -1];
typedef char dudori_bridgemem_ptedbg[(offsetof(DudoriHostMem, page_type_debug) == 136) ? 1 : -1];
typedef char dudori_bridgemem_pterast[(offsetof(DudoriHostMem, page_type_rasterizer_cached) == 144) ? 1 : -1];
typedef char dudori_bridgemem_counters[(offsetof(DudoriHostMem, counters) == 152) ? 1 : -1];

/* Guest register record, one per guest thread. The runtime embeds it at this
 * layout; fields are only ever appended. */
typedef struct GuestContext {
    uint64_t x[32];          /* X0-X30; x[31] is the stack pointer */
    uint64_t pc;             /* return address of RET, continuation of SVC */
    uint8_t n, z, c, v;      /* condition flags, 0 or 1 */
    uint8_t* mem;            /* flat guest memory when host_mem is null */
    uint64_t mem_size;
    uint64_t mem_base_vaddr; /* guest address of mem[0] */
    int halted;              /* non-zero stops the context */
    uint64_t pending_svc;    /* all ones: none */
    uint64_t vreg[32][2];    /* V0-V31, low and high halves */
    uint64_t tpidr_el0;
    const struct DudoriHostMem* host_mem;
    uint64_t tpidrro_el0;
    uint64_t fpcr;           /* FPCR in bits 0-31; bit 32: the host's native-FP inhibit bit */
    uint64_t fpsr;
    int chain_budget;        /* reserved */
    char save_dir[512];
    uint64_t heap_base, heap_end, heap_cur;
    uint32_t ipc_cmd[64];
    void* save_handles[16];
    int save_handle_count;
} GuestContext;

typedef char dudori_layout_pc[(offsetof(GuestContext, pc) == 256) ? 1 : -1];
typedef char dudori_layout_svc[(offsetof(GuestContext, pending_svc) == 304) ? 1 : -1];
typedef char dudori_layout_vreg[(offsetof(GuestContext, vreg) == 312) ? 1 : -1];
typedef char dudori_layout_tpidr[(offsetof(GuestContext, tpidr_el0) == 824) ? 1 : -1];
typedef char dudori_layout_fpcr[(offsetof(GuestContext, fpcr) == 848) ? 1 : -1];
typedef char dudori_layout_fpsr[(offsetof(GuestContext, fpsr) == 856) ? 1 : -1];
typedef char dudori_layout_host[(offsetof(GuestContext, host_mem) == 832) ? 1 : -1];
typedef char dudori_layout_chain[(offsetof(GuestContext, chain_budget) == 864) ? 1 : -1];
typedef char dudori_layout_tpidrro[(offsetof(GuestContext, tpidrro_el0) == 840) ? 1 : -1];

/* Load address of the image: every baked-in guest address is g_module_base
 * plus an image offset. */
extern uint64_t g_module_base;

/* Helpers defined in dudori_runtime.c. */
uint64_t dudori_smulh(uint64_t,uint64_t);
uint64_t dudori_umulh(uint64_t,uint64_t);
uint64_t dudori_fp_estimate(GuestContext*,uint64_t,unsigned,int);
uint64_t dudori_load8(GuestContext*,uint64_t);
uint64_t dudori_load16(GuestContext*,uint64_t);
uint64_t dudori_load32(GuestContext*,uint64_t);
uint64_t dudori_load64(GuestContext*,uint64_t);
void dudori_store8(GuestContext*,uint64_t,uint64_t);
void dudori_store16(GuestContext*,uint64_t,uint64_t);
void dudori_store32(GuestContext*,uint64_t,uint64_t);
void dudori_store64(GuestContext*,uint64_t,uint64_t);
void dudori_ldp32(GuestContext*,uint64_t,uint64_t*,uint64_t*);
void dudori_ldp64(GuestContext*,uint64_t,uint64_t*,uint64_t*);
void dudori_stp32(GuestContext*,uint64_t,uint64_t,uint64_t);
void dudori_stp64(GuestContext*,uint64_t,uint64_t,uint64_t);
void dudori_unhandled(GuestContext*,uint32_t,uint64_t);
void dudori_barrier(void);
const uint8_t* dudori_aes_sbox(int inverse);
uint64_t dudori_ldxr(GuestContext* c, uint64_t addr, uint32_t size);
uint32_t dudori_stxr(GuestContext* c, uint64_t addr, uint32_t size, uint64_t value);
void dudori_clrex(GuestContext* c);
uint64_t dudori_cntpct(GuestContext* c);
void dudori_ldxp(GuestContext* c, uint64_t addr, uint32_t size, uint64_t* lo, uint64_t* hi);
uint32_t dudori_stxp(GuestContext* c, uint64_t addr, uint32_t size, uint64_t lo, uint64_t hi);

/* Value of halted that asks the host to run the current pc elsewhere. */
#define DUDORI_HALT_UNHANDLED 2
)DUDORI";

// FPX1: native floating-point attempts that keep a host result only where it
// is provably the guest's, bit for bit.
constexpr const char* kFpx1 = R"DUDORI(
/* FPX1: native floating point. An attempt returns 1 and the result bits in
 * *v only when the host result equals the exact one and raises no flag but
 * IXC; otherwise it returns 0 and leaves *v alone. The host keeps its FPU in
 * round-to-nearest without flushing and with every exception masked while
 * lifted code runs, and may set DUDORI_FPX_INHIBIT in fpcr to force the
 * exact path. */
#include <float.h>
#define DUDORI_FEATURE_FPX1 4u
#define DUDORI_FPX_INHIBIT (UINT64_C(1) << 32)
/* FPCR bits that must all be clear: alternative behaviour, trap enables,
 * FZ16, RMode, FZ, DN and AHP, plus the inhibit bit. */
#define DUDORI_FPX_FPCR_MASK (UINT64_C(0x07C8FF07) | DUDORI_FPX_INHIBIT)

#if defined(DUDORI_NO_NATIVE_FP) || defined(__FAST_MATH__) || defined(_M_FP_FAST) || \
    (defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0)
#define DUDORI_FPX_HOST 0
#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
#define DUDORI_FPX_HOST 1 /* the host FPU is the guest's */
#elif (defined(__x86_64__) || defined(_M_X64)) && !defined(_M_ARM64EC)
#define DUDORI_FPX_HOST 2 /* SSE2 */
#include <emmintrin.h>
#else
#define DUDORI_FPX_HOST 0
#endif

#if DUDORI_FPX_HOST == 1 || \
    (DUDORI_FPX_HOST == 2 && defined(__FMA__) && (defined(__GNUC__) || defined(__clang__)))
#define DUDORI_FPX_FMA64 1
#else
#define DUDORI_FPX_FMA64 0
#endif

#ifndef DUDORI_FPX_PROBE
#define DUDORI_FPX_PROBE(k) ((void)0)
#endif

/* Open while FPSR.IXC is already set and no masked FPCR bit is set. */
#define DUDORI_FPX_OPEN(c) (((c)->fpsr & 16u) && !((c)->fpcr & DUDORI_FPX_FPCR_MASK))

/* Tests on result bits t and operand bits a, b. BIG: finite and larger in
 * magnitude than the smallest normal, so no underflow can have happened. */
#define DUDORI_FPX_FIN32(t) (((t) & 0x7f800000u) != 0x7f800000u)
#define DUDORI_FPX_BIG32(t) ((uint32_t)(((t) & 0x7fffffffu) - 0x00800001u) < 0x7effffffu)
#define DUDORI_FPX_ZERO32(x) (((x) & 0x7fffffffu) == 0)
#define DUDORI_FPX_FIN64(t) \
    (((t) & UINT64_C(0x7ff0000000000000)) != UINT64_C(0x7ff0000000000000))
#define DUDORI_FPX_BIG64(t) \
    ((uint64_t)(((t) & UINT64_C(0x7fffffffffffffff)) - UINT64_C(0x0010000000000001)) < \
     UINT64_C(0x7fdfffffffffffff))
#define DUDORI_FPX_ZERO64(x) (((x) & UINT64_C(0x7fffffffffffffff)) == 0)
#define DUDORI_FPX_KEEP32(t, a, b) \
    (DUDORI_FPX_BIG32(t) || ((DUDORI_FPX_ZERO32(a) || DUDORI_FPX_ZERO32(b)) && DUDORI_FPX_FIN32(t)))
#define DUDORI_FPX_KEEP64(t, a, b) \
    (DUDORI_FPX_BIG64(t) || ((DUDORI_FPX_ZERO64(a) || DUDORI_FPX_ZERO64(b)) && DUDORI_FPX_FIN64(t)))
#define DUDORI_FPX_KEEPDIV32(t, a) (DUDORI_FPX_BIG32(t) || (DUDORI_FPX_ZERO32(a) && DUDORI_FPX_FIN32(t)))
#define DUDORI_FPX_KEEPDIV64(t, a) (DUDORI_FPX_BIG64(t) || (DUDORI_FPX_ZERO64(a) && DUDORI_FPX_FIN64(t)))

static DUDORI_INLINE float dudori_fpx_f(uint64_t bits) {
    uint32_t w = (uint32_t)bits;
    float f;
    memcpy(&f, &w, sizeof f);
    return f;
}
static DUDORI_INLINE uint64_t dudori_fpx_fb(float f) {
    uint32_t w;
    memcpy(&w, &f, sizeof w);
    return w;
}
static DUDORI_INLINE double dudori_fpx_d(uint64_t bits) {
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}
static DUDORI_INLINE uint64_t dudori_fpx_db(double d) {
    uint64_t bits;
    memcpy(&bits, &d, sizeof bits);
    return bits;
}
/* Whether narrowing s = p + z, p an exact product of two binary32 values and
 * z a binary32 value, both in binary64, may round twice: s was rounded and
 * lies halfway between two binary32 values. An exact s (its error by the
 * two-sum zero) narrows by one rounding. */
static DUDORI_INLINE int dudori_fpx_rounded_midpoint(double p, double z, double s) {
    double zs, ps;
    if ((dudori_fpx_db(s) & 0x1fffffff) != 0x10000000) return 0;
    zs = s - p;
    ps = s - zs;
    return (p - ps) + (z - zs) != 0.0;
}

static DUDORI_INLINE int dudori_fpx_add32(uint64_t a, uint64_t b, uint64_t* v) {
#if DUDORI_FPX_HOST
    uint64_t t = dudori_fpx_fb(dudori_fpx_f(a) + dudori_fpx_f(b));
    if (DUDORI_FPX_FIN32(t)) {
        *v = t;
        return 1;
    }
#else
    (void)a; (void)b; (void)v;
#endif
    return 0;
}
static DUDORI_INLINE int dudori_fpx_sub32(uint64_t a, uint64_t b, uint64_t* v) {
#if DUDORI_FPX_HOST
    uint64_t t = dudori_fpx_fb(dudori_fpx_f(a) - dudori_fpx_f(b));
    if (DUDORI_FPX_FIN32(t)) {
        *v = t;
        return 1;
    }
#else
    (void)a; (void)b; (void)v;
#endif
    return 0;
}
static DUDORI_INLINE int dudori_fpx_mul32(uint64_t a, uint64_t b, uint64_t* v) {
#if DUDORI_FPX_HOST
    uint64_t t = dudori_fpx_fb(dudori_fpx_f(a) * dudori_fpx_f(b));
    if (DUDORI_FPX_KEEP32(t, a, b)) {
        *v = t;
        return 1;
    }
#else
    (void)a; (void)b; (void)v;
#endif
    return 0;
}
static DUDORI_INLINE int dudori_fpx_div32(uint64_t a, uint64_t b, uint64_t* v) {
#if DUDORI_FPX_HOST
    uint64_t t = dudori_fpx_fb(dudori_fpx_f(a) / dudori_fpx_f(b));
    if (DUDORI_FPX_KEEPDIV32(t, a)) {
        *v = t;
        return 1;
    }
#else
    (void)a; (void)b; (void)v;
#endif
    return 0;
}
/* a*b + z rounded once. On x86-64 the product of two binary32 values is exact
 * in binary64, so only the final rounding can differ: a rounded binary64 sum
 * that is a binary32 midpoint is refused. */
static DUDORI_INLINE int dudori_fpx_fma32(uint64_t a, uint64_t b, uint64_t z, uint64_t* v) {
#if DUDORI_FPX_HOST == 1
    uint64_t t = dudori_fpx_fb(fmaf(dudori_fpx_f(a), dudori_fpx_f(b), dudori_fpx_f(z)));
    if (DUDORI_FPX_KEEP32(t, a, b)) {
        *v = t;
        return 1;
    }
#elif DUDORI_FPX_HOST == 2
    const double p = (double)dudori_fpx_f(a) * (double)dudori_fpx_f(b), y = dudori_fpx_f(z);
    const double s = p + y;
    uint64_t t = dudori_fpx_fb((float)s);
    if (!dudori_fpx_rounded_midpoint(p, y, s) && DUDORI_FPX_KEEP32(t, a, b)) {
        *v = t;
        return 1;
    }
#else
    (void)a; (void)b; (void)z; (void)v;
#endif
    return 0;
}
/* FRECPS: 2 - a*b rounded once. */
static DUDORI_INLINE int dudori_fpx_recps32(uint64_t a, uint64_t b, uint64_t* v) {
#if DUDORI_FPX_HOST == 1
    uint64_t t = dudori_fpx_fb(fmaf(-dudori_fpx_f(a), dudori_fpx_f(b), 2.0f));
    if (DUDORI_FPX_BIG32(t)) {
        *v = t;
        return 1;
    }
#elif DUDORI_FPX_HOST == 2
    const double p = -((double)dudori_fpx_f(a) * (double)dudori_fpx_f(b)), s = 2.0 + p;
    uint64_t t = dudori_fpx_fb((float)s);
    if (!dudori_fpx_rounded_midpoint(p, 2.0, s) && DUDORI_FPX_BIG32(t)) {
        *v = t;
        return 1;
    }
#else
    (void)a; (void)b; (void)v;
#endif
    return 0;
}
/* FRSQRTS: (3 - a*b) / 2 rounded once; halving a large value is exact. */
static DUDORI_INLINE int dudori_fpx_rsqrts32(uint64_t a, uint64_t b, uint64_t* v) {
#if DUDORI_FPX_HOST == 1
    uint64_t t = dudori_fpx_fb(fmaf(-dudori_fpx_f(a), dudori_fpx_f(b), 3.0f) * 0.5f);
    if (DUDORI_FPX_BIG32(t)) {
        *v = t;
        return 1;
    }
#elif DUDORI_FPX_HOST == 2
    /* Halving keeps the low bits that make a midpoint. */
    const double p = -((double)dudori_fpx_f(a) * (double)dudori_fpx_f(b)), d = 3.0 + p;
    uint64_t t = dudori_fpx_fb((float)(d * 0.5));
    if (!dudori_fpx_rounded_midpoint(p, 3.0, d) && DUDORI_FPX_BIG32(t)) {
        *v = t;
        return 1;
    }
#else
    (void)a; (void)b; (void)v;
#endif
    return 0;
}
/* Square root of a positive finite value; a zero is its own root. */
static DUDORI_INLINE int dudori_fpx_sqrt32(uint64_t a, uint64_t* v) {
#if DUDORI_FPX_HOST
    uint64_t t;
    if (DUDORI_FPX_ZERO32(a)) {
        *v = a & 0xffffffffu;
        return 1;
    }
    if ((uint32_t)a - 1u >= 0x7f7fffffu) return 0;
#if DUDORI_FPX_HOST == 2
    t = dudori_fpx_fb(_mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(dudori_fpx_f(a)))));
#else
    t = dudori_fpx_fb(sqrtf(dudori_fpx_f(a)));
#endif
    *v = t;
    return 1;
#else
    (void)a; (void)v;
    return 0;
#endif
}

static DUDORI_INLINE int dudori_fpx_add64(uint64_t a, uint64_t b, uint64_t* v) {
#if DUDORI_FPX_HOST
    uint64_t t = dudori_fpx_db(dudori_fpx_d(a) + dudori_fpx_d(b));
    if (DUDORI_FPX_FIN64(t)) {
        *v = t;
        return 1;
    }
#else
    (void)a; (void)b; (void)v;
#endif
    return 0;
}
static DUDORI_INLINE int dudori_fpx_sub64(uint64_t a, uint64_t b, uint64_t* v) {
#if DUDORI_FPX_HOST
    uint64_t t = dudori_fpx_db(dudori_fpx_d(a) - dudori_fpx_d(b));
    if (DUDORI_FPX_FIN64(t)) {
        *v = t;
        return 1;
    }
#else
    (void)a; (void)b; (void)v;
#endif
    return 0;
}
static DUDORI_INLINE int dudori_fpx_mul64(uint64_t a, uint64_t b, uint64_t* v) {
#if DUDORI_FPX_HOST
    uint64_t t = dudori_fpx_db(dudori_fpx_d(a) * dudori_fpx_d(b));
    if (DUDORI_FPX_KEEP64(t, a, b)) {
        *v = t;
        return 1;
    }
#else
    (void)a; (void)b; (void)v;
#endif
    return 0;
}
static DUDORI_INLINE int dudori_fpx_div64(uint64_t a, uint64_t b, uint64_t* v) {
#if DUDORI_FPX_HOST
    uint64_t t = dudori_fpx_db(dudori_fpx_d(a) / dudori_fpx_d(b));
    if (DUDORI_FPX_KEEPDIV64(t, a)) {
        *v = t;
        return 1;
    }
#else
    (void)a; (void)b; (void)v;
#endif
    return 0;
}
/* The binary64 fused forms need a hardware fused multiply-add. */
static DUDORI_INLINE int dudori_fpx_fma64(uint64_t a, uint64_t b, uint64_t z, uint64_t* v) {
#if DUDORI_FPX_HOST && DUDORI_FPX_FMA64
    uint64_t t = dudori_fpx_db(fma(dudori_fpx_d(a), dudori_fpx_d(b), dudori_fpx_d(z)));
    if (DUDORI_FPX_KEEP64(t, a, b)) {
        *v = t;
        return 1;
    }
#else
    (void)a; (void)b; (void)z; (void)v;
#endif
    return 0;
}
static DUDORI_INLINE int dudori_fpx_recps64(uint64_t a, uint64_t b, uint64_t* v) {
#if DUDORI_FPX_HOST && DUDORI_FPX_FMA64
    uint64_t t = dudori_fpx_db(fma(-dudori_fpx_d(a), dudori_fpx_d(b), 2.0));
    if (DUDORI_FPX_BIG64(t)) {
        *v = t;
        return 1;
    }
#else
    (void)a; (void)b; (void)v;
#endif
    return 0;
}
static DUDORI_INLINE int dudori_fpx_rsqrts64(uint64_t a, uint64_t b, uint64_t* v) {
#if DUDORI_FPX_HOST && DUDORI_FPX_FMA64
    uint64_t t = dudori_fpx_db(fma(-dudori_fpx_d(a), dudori_fpx_d(b), 3.0) * 0.5);
    if (DUDORI_FPX_BIG64(t)) {
        *v = t;
        return 1;
    }
#else
    (void)a; (void)b; (void)v;
#endif
    return 0;
}
static DUDORI_INLINE int dudori_fpx_sqrt64(uint64_t a, uint64_t* v) {
#if DUDORI_FPX_HOST
    uint64_t t;
    if (DUDORI_FPX_ZERO64(a)) {
        *v = a;
        return 1;
    }
    if (a - 1 >= UINT64_C(0x7fefffffffffffff)) return 0;
#if DUDORI_FPX_HOST == 2
    t = dudori_fpx_db(_mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(dudori_fpx_d(a)))));
#else
    t = dudori_fpx_db(sqrt(dudori_fpx_d(a)));
#endif
    *v = t;
    return 1;
#else
    (void)a; (void)v;
    return 0;
#endif
}
)DUDORI";

constexpr const char* kCrc = R"DUDORI(static DUDORI_INLINE uint32_t dudori_crc32(uint32_t crc, uint64_t v, int bytes,
                                           int castagnoli) {
#if defined(__SSE4_2__) && (defined(__GNUC__) || defined(__clang__))
    if (castagnoli) {
        if (bytes == 1) return __builtin_ia32_crc32qi(crc, (uint8_t)v);
        if (bytes == 2) return __builtin_ia32_crc32hi(crc, (uint16_t)v);
        if (bytes == 4) return __builtin_ia32_crc32si(crc, (uint32_t)v);
        return (uint32_t)__builtin_ia32_crc32di(crc, v);
    }
#endif
    for (int i = 0; i < bytes; i++)
        crc = dudori_crc_table[castagnoli][(crc ^ (uint8_t)(v >> (8 * i))) & 0xffu] ^ (crc >> 8);
    return crc;
}
)DUDORI";

// CRC32 and CRC32C of the low `bytes` bytes of a register, least
// significant first, on the bit-reflected polynomials without inversion:
// CRC32C by the host's instruction where the compiler targets SSE4.2, else a
// byte at a time from a table of each polynomial (a loop over the bits
// costs eight steps a byte).
std::string CrcText() {
  std::string text = "static const uint32_t dudori_crc_table[2][256] = {";
  for (uint32_t polynomial : {0xEDB88320u, 0x82F63B78u}) {
    text += "\n    {";
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t crc = i;
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (polynomial & (0u - (crc & 1u)));
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08XU", crc);
      text += std::string(i % 8 == 0 ? "\n     " : " ") + hex + (i == 255 ? "" : ",");
    }
    text += "},";
  }
  text.pop_back();
  return text + "};\n" + kCrc;
}

}  // namespace

std::string BuildRuntimeH(bool fpx) {
  std::string text = kPrologue;
  text += fpx ? "#define DUDORI_IMAGE_ABI 6\n" : "#define DUDORI_IMAGE_ABI 5\n";
  if (fpx) text += kFpxAttributes;
  text += kContract;
  text += CrcText();
  if (fpx) text += kFpx1;
  text += "#endif\n";
  return text;
}

const std::string& RuntimeH() {
  static const std::string kAbi5 = BuildRuntimeH(false);
  static const std::string kAbi6 = BuildRuntimeH(true);
  return g_emit_fpx ? kAbi6 : kAbi5;
}

}  // namespace zunt::dudori
