/* The C library of the game module: the few functions the lifted code and
 * its runtime source call. The module is linked without the host's C
 * library; output goes to the runtime through its print hook. */
#include <stdarg.h>
#include <stdint.h>

#include "math.h"
#include "stdio.h"
#include "stdlib.h"
#include "string.h"
#include "time.h"

/* Set by the module's entry: the runtime's print hook. */
void (*zr_print_hook)(const char* format, va_list args);

/* ---- Memory ---- */

void*(memcpy)(void* destination, const void* source, size_t size) {
    unsigned char* to = destination;
    const unsigned char* from = source;
    while (size--) *to++ = *from++;
    return destination;
}

void*(memmove)(void* destination, const void* source, size_t size) {
    unsigned char* to = destination;
    const unsigned char* from = source;
    if (to < from) {
        while (size--) *to++ = *from++;
    } else {
        while (size--) to[size] = from[size];
    }
    return destination;
}

void*(memset)(void* destination, int value, size_t size) {
    unsigned char* to = destination;
    while (size--) *to++ = (unsigned char)value;
    return destination;
}

int(memcmp)(const void* left, const void* right, size_t size) {
    const unsigned char* a = left;
    const unsigned char* b = right;
    for (; size--; ++a, ++b) {
        if (*a != *b) return *a < *b ? -1 : 1;
    }
    return 0;
}

size_t(strlen)(const char* text) {
    size_t length = 0;
    while (text[length]) ++length;
    return length;
}

/* ---- General ---- */

_Noreturn void abort(void) { __builtin_trap(); }
int abs(int value) { return value < 0 ? -value : value; }
long labs(long value) { return value < 0 ? -value : value; }
long long llabs(long long value) { return value < 0 ? -value : value; }

/* ---- Output ---- */

FILE* const stdout = (FILE*)1;
FILE* const stderr = (FILE*)2;

int vfprintf(FILE* stream, const char* format, va_list args) {
    (void)stream;
    if (zr_print_hook) zr_print_hook(format, args);
    return 0;
}

int fprintf(FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(stream, format, args);
    va_end(args);
    return 0;
}

int printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(stdout, format, args);
    va_end(args);
    return 0;
}

/* ---- Time ---- */

clock_t clock(void) {
    struct {
        long seconds, nanoseconds;
    } now = {0, 0};
    long result;
    /* clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) */
    __asm__ volatile("syscall" : "=a"(result) : "0"(228L), "D"(2L), "S"(&now) : "rcx", "r11", "memory");
    if (result != 0) return (clock_t)-1;
    return now.seconds * 1000000L + now.nanoseconds / 1000;
}

/* ---- Floating point ---- */

double(fabs)(double x) { return __builtin_fabs(x); }
float(fabsf)(float x) { return __builtin_fabsf(x); }

double(sqrt)(double x) {
    double result;
    __asm__("sqrtsd %1, %0" : "=x"(result) : "x"(x));
    return result;
}

float(sqrtf)(float x) {
    float result;
    __asm__("sqrtss %1, %0" : "=x"(result) : "x"(x));
    return result;
}

/* A binary format: precision p (with the leading bit), exponent bias, and
 * the exponent of the least significant bit of the smallest subnormal. */
typedef struct {
    int precision, bias, min_lsb;
} Format;

static const Format kDouble = {53, 1023, -1074};
static const Format kFloat = {24, 127, -149};

enum { kNearest, kDown, kUp, kZero };

static int RoundingMode(void) { return (__builtin_ia32_stmxcsr() >> 13) & 3; }

static int TopBit(unsigned __int128 value) {
    const uint64_t high = (uint64_t)(value >> 64);
    return high ? 127 - __builtin_clzll(high) : 63 - __builtin_clzll((uint64_t)value);
}

/* The bits of the value (-1)^negative * r * 2^e (r not 0) rounded to the
 * format in the current rounding mode. */
static uint64_t RoundPack(const Format* f, int negative, unsigned __int128 r, int e, int mode) {
    const int top = TopBit(r);
    int lsb = e + top - (f->precision - 1);
    if (lsb < f->min_lsb) lsb = f->min_lsb;
    const int shift = lsb - e;
    unsigned __int128 mant;
    if (shift <= 0) {
        mant = r << -shift;
    } else {
        const unsigned __int128 rest = shift >= 128 ? r : r & ((((unsigned __int128)1) << shift) - 1);
        const unsigned __int128 half = shift > 128 ? 0 : ((unsigned __int128)1) << (shift - 1);
        mant = shift >= 128 ? 0 : r >> shift;
        int up = 0;
        if (mode == kNearest) {
            up = shift <= 128 && (rest > half || (rest == half && (mant & 1)));
        } else if (mode == kUp) {
            up = rest != 0 && !negative;
        } else if (mode == kDown) {
            up = rest != 0 && negative;
        }
        mant += up;
    }
    const uint64_t one = (uint64_t)1 << (f->precision - 1);
    if (mant == (unsigned __int128)one << 1) {
        mant >>= 1;
        ++lsb;
    }
    const int mantissa_bits = f->precision - 1;
    const uint64_t sign = (uint64_t)negative << (mantissa_bits + (f->bias == 1023 ? 11 : 8));
    const int max_biased = 2 * f->bias + 1;
    if (mant < one) return sign | (uint64_t)mant; /* subnormal (or zero) */
    const int biased = lsb + mantissa_bits + f->bias;
    if (biased >= max_biased) {
        const int to_infinity = mode == kNearest || (mode == kUp && !negative) || (mode == kDown && negative);
        const uint64_t infinity = (uint64_t)max_biased << mantissa_bits;
        return sign | (to_infinity ? infinity : infinity - 1);
    }
    return sign | ((uint64_t)biased << mantissa_bits) | ((uint64_t)mant & (one - 1));
}

typedef struct {
    int negative, exponent; /* value = (-1)^negative * mant * 2^exponent */
    uint64_t mant;
} Unpacked;

static Unpacked Unpack(const Format* f, uint64_t bits) {
    const int mantissa_bits = f->precision - 1;
    const int exponent_bits = f->bias == 1023 ? 11 : 8;
    Unpacked u;
    int biased = (int)((bits >> mantissa_bits) & ((1u << exponent_bits) - 1));
    u.negative = (int)((bits >> (mantissa_bits + exponent_bits)) & 1);
    u.mant = bits & (((uint64_t)1 << mantissa_bits) - 1);
    if (biased == 0) {
        biased = 1;
    } else {
        u.mant |= (uint64_t)1 << mantissa_bits;
    }
    u.exponent = biased - f->bias - mantissa_bits;
    return u;
}

/* r normalised so that its top bit is bit 125 (the exponent adjusted). */
static unsigned __int128 Normalise(unsigned __int128 r, int* exponent) {
    const int shift = 125 - TopBit(r);
    *exponent -= shift;
    return r << shift;
}

typedef struct {
    int negative, exponent;
    unsigned __int128 r; /* top bit at 125 */
} Wide;

/* x * y + z for finite, non-zero x, y and z, with one rounding. */
static uint64_t FusedMultiplyAdd(const Format* f, uint64_t xb, uint64_t yb, uint64_t zb) {
    const Unpacked x = Unpack(f, xb), y = Unpack(f, yb), z = Unpack(f, zb);
    Wide big = {x.negative ^ y.negative, x.exponent + y.exponent, (unsigned __int128)x.mant * y.mant};
    Wide small = {z.negative, z.exponent, z.mant};
    big.r = Normalise(big.r, &big.exponent);
    small.r = Normalise(small.r, &small.exponent);
    if (small.exponent > big.exponent || (small.exponent == big.exponent && small.r > big.r)) {
        const Wide t = big;
        big = small;
        small = t;
    }
    /* Align the smaller operand; bits shifted out are kept as one sticky
     * bit far below the rounding position. */
    const int distance = big.exponent - small.exponent;
    if (distance >= 127) {
        small.r = 1;
    } else if (distance > 0) {
        const int sticky = (small.r & ((((unsigned __int128)1) << distance) - 1)) != 0;
        small.r = (small.r >> distance) | (unsigned __int128)sticky;
    }
    const int mode = RoundingMode();
    unsigned __int128 sum = big.negative == small.negative ? big.r + small.r : big.r - small.r;
    if (sum == 0) {
        const uint64_t sign = (uint64_t)(mode == kDown) << (f->precision - 1 + (f->bias == 1023 ? 11 : 8));
        return sign;
    }
    return RoundPack(f, big.negative, sum, big.exponent, mode);
}

static uint64_t DoubleBits(double value) {
    uint64_t bits;
    __builtin_memcpy(&bits, &value, sizeof bits);
    return bits;
}

static double BitsDouble(uint64_t bits) {
    double value;
    __builtin_memcpy(&value, &bits, sizeof value);
    return value;
}

static uint32_t FloatBits(float value) {
    uint32_t bits;
    __builtin_memcpy(&bits, &value, sizeof bits);
    return bits;
}

static float BitsFloat(uint32_t bits) {
    float value;
    __builtin_memcpy(&value, &bits, sizeof value);
    return value;
}

/* Without the host's fused instruction: where the product is exact (a NaN,
 * an infinity or a zero among the operands) the plain expression rounds
 * once; otherwise the exact sum is formed in integers and rounded once. */
double(fma)(double x, double y, double z) {
    if (!__builtin_isfinite(x) || !__builtin_isfinite(y) || __builtin_isnan(z) || x == 0 || y == 0) {
        return x * y + z;
    }
    if (__builtin_isinf(z)) return z; /* a finite product cannot change it, even where x * y overflows */
    if (z == 0) return x * y; /* the exact product rounded; its sign survives underflow */
    return BitsDouble(FusedMultiplyAdd(&kDouble, DoubleBits(x), DoubleBits(y), DoubleBits(z)));
}

float(fmaf)(float x, float y, float z) {
    if (!__builtin_isfinite(x) || !__builtin_isfinite(y) || __builtin_isnan(z) || x == 0 || y == 0) {
        return x * y + z;
    }
    if (__builtin_isinf(z)) return z; /* a finite product cannot change it, even where x * y overflows */
    if (z == 0) return x * y;
    return BitsFloat((uint32_t)FusedMultiplyAdd(&kFloat, FloatBits(x), FloatBits(y), FloatBits(z)));
}
