// Exact floating point: generators of C text that computes the guest's
// floating-point results and FPSR flags bit for bit in integer arithmetic,
// and the native attempt (FPX1) that may stand in front of that text.
//
// Every generator takes the precision first (true for double). Operands are
// raw bit patterns in uint64_t variables (single precision zero-extended);
// every name the text declares begins with an underscore. The texts read
// c->fpcr (RMode, FZ, DN) and only ever OR flags into c->fpsr.
#pragma once

#include <string>

namespace zunt::dudori {

// Opening text of the native attempt of `op` ("add", "sub", "mul", "div",
// "fma", "recps", "rsqrts", "sqrt"; any other name takes "_a,_b"), which
// stores into the caller's `_v`. Empty while g_emit_fpx is false.
std::string EmitFPNativeValue(bool is_double, const char* op);
// "}while(0);", closing the opening above; empty while g_emit_fpx is false.
std::string EmitFPNativeSuffix(bool is_double, const char* op);

// _v = _a + _b (or _a - _b), one rounding. Reads the caller's _a, _b.
std::string EmitFPAddSubValue(bool is_double, bool subtract);
// _v = _a * _b + _z with one rounding. With `product_only` the native attempt
// is a multiplication (the caller puts the product's signed zero in _z).
std::string EmitFPMulAddValue(bool is_double, bool product_only);
// _v = _a / _b.
std::string EmitFPDivideValue(bool is_double);

// FMAX, FMIN, FMAXNM, FMINNM of the operand expressions a and b; `store`
// assigns _v to the caller's destination inside the block.
std::string EmitFPMinMax(bool is_double, bool minimum, bool number, const std::string& a,
                         const std::string& b, const std::string& store);
// FCMP (signal_all_nans false) or FCMPE of the bytes at the addresses a and
// b (b empty: compare with +0.0); sets c->n, c->z, c->c, c->v.
std::string EmitFPCompareFlags(bool is_double, bool signal_all_nans, const std::string& a,
                               const std::string& b);
// All-ones _v when a == b ("eq"), a >= b ("ge") or a > b (any other
// condition); `tail` stores _v and follows the compare inside the block.
std::string EmitFPCompareMask(bool is_double, const std::string& condition, const std::string& a,
                              const std::string& b, const std::string& tail);
// FRECPS (2 - a*b) or FRSQRTS ((3 - a*b) / 2) of the caller's _aa and _bb,
// fused: a statement sequence declaring _a, _b and _v that the caller braces.
std::string EmitFPStepValue(bool is_double, bool rsqrt);

namespace fp_text {

// Pieces shared by the exact bodies.

// Declarations of _f, _hidden, _frac, _quiet, _exp and _sign (and _bias when
// `with_bias`); _exp and _sign as literals or derived from _f and _bias.
std::string Constants(bool is_double, bool with_bias, bool derived);
// "unsigned _mode=...;": the rounding mode of FPCR.
std::string RoundingMode();
// Under FZ, a denormal `var` becomes the zero of its sign and sets IDC.
std::string Flush(const std::string& var);
// Declares _xn (NaN) and _xs (signalling NaN) for the variable _x.
std::string NanClass(const std::string& var);
// With _an/_as and _bn/_bs declared: the NaN result of two operands, as
// "if(_an||_bn){...}" (a first), quietened, IOC, DN.
std::string NanPair();
// Overflow of a result of sign `sign`: OFC and IXC, infinity or the largest
// finite value by rounding mode.
std::string Overflow(const std::string& sign);
// Replaces every "\n" of a body by "\n    ", so that its lines stay indented
// inside a lifted function.
std::string Indented(const std::string& body);
// Wraps an exact body in the native attempt of `op`.
std::string WithNative(bool is_double, const char* op, const std::string& body);

}  // namespace fp_text

}  // namespace zunt::dudori
