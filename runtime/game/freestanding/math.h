/* The floating-point functions the game module uses (defined in libc.c). The
 * macros let the compiler use an instruction where the host has one; fma is
 * always the correctly rounded fused operation. */
#ifndef ZR_MATH_H
#define ZR_MATH_H

double fma(double x, double y, double z);
float fmaf(float x, float y, float z);
double sqrt(double x);
float sqrtf(float x);
double fabs(double x);
float fabsf(float x);

#define fabs(x) __builtin_fabs(x)
#define fabsf(x) __builtin_fabsf(x)
#define sqrt(x) __builtin_sqrt(x)
#define sqrtf(x) __builtin_sqrtf(x)
#ifdef __FMA__
/* Built for a processor with the fused instruction (the build adds -mfma
 * where the player's has it): one instruction instead of the call. */
#define fma(x, y, z) __builtin_fma(x, y, z)
#define fmaf(x, y, z) __builtin_fmaf(x, y, z)
#endif

#define HUGE_VAL __builtin_huge_val()
#define HUGE_VALF __builtin_huge_valf()
#define INFINITY __builtin_inff()
#define NAN __builtin_nanf("")
#define isnan(x) __builtin_isnan(x)
#define isinf(x) __builtin_isinf(x)
#define isfinite(x) __builtin_isfinite(x)
#define signbit(x) __builtin_signbit(x)

#endif
