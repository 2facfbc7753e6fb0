/* Test C library for AArch64 guests: the few functions of libm that the
   benchmark programs call. Accurate to about an ulp, not correctly
   rounded; the same C runs natively in the bench, so both builds print the
   same bits. */
#pragma once

#define HUGE_VAL __builtin_huge_val()
#define INFINITY __builtin_inff()
#define NAN __builtin_nanf("")
#define M_PI 3.14159265358979323846

double sqrt(double x);
float sqrtf(float x);
double fabs(double x);
double cbrt(double x);
double cos(double x);
double acos(double x);
