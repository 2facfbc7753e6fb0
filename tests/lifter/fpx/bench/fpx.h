/* Shared by the AArch64 reference program (run under qemu-aarch64) and the
 * host checker of the fast-path bench: the words under test, the state
 * record passed between the two and the deterministic inputs. */
#pragma once
#include <stdint.h>

/* One word; its registers are all among V0 to V3 (a general register of a
 * conversion, X12 to X15, holds the low half of V0 to V3 before the word,
 * or goes there after it). */
typedef struct FpxWord {
  uint32_t word;
  const char* form; /* "fadd.4s", "fmul.s[3]", ... */
  int is_double;
  int quiet;        /* no rounding: compares, minimum and maximum */
  int needs_fma;    /* native only with a host fused multiply-add */
  int root;         /* a square root: the normal-range sets are positive */
  int conversion;   /* exact conversions need no IXC, the others do; 2: a
                       single and a 64-bit integer (two lanes) */
} FpxWord;

extern const FpxWord fpx_words[];
extern const unsigned fpx_word_count;

/* V0-V3 (low, high), FPCR, FPSR and NZCV (bits 31-28) before the word (the
 * input) or after it (the output, FPCR as it was). */
typedef struct FpxState {
  uint64_t v[4][2];
  uint64_t fpcr, fpsr, nzcv;
} FpxState;

/* Kinds of input, by operand set: mixed edge values under any setting;
 * normal-range operands with FPCR 0 and FPSR.IXC set; the same with IXC
 * clear; the same with one FPCR bit of the fast path's mask set. */
enum FpxSetKind { FPX_EDGE, FPX_NORMAL, FPX_IXC_CLEAR, FPX_MASKED, FPX_KINDS };
enum FpxSetKind fpx_set_kind(unsigned set);

/* Which FPCR bits the inputs may set: the qemu reference leaves out the
 * alternate floating-point behaviour bits 0 to 2, which its CPU implements
 * and the exact code does not model; the host-only run sets them too, and
 * the host's inhibit bit 32. */
enum FpxTarget { FPX_FOR_QEMU, FPX_FOR_HOST };

/* The input of operand set `set` of word `word`. */
void fpx_make_input(uint64_t seed, unsigned word, unsigned set, enum FpxTarget target,
                    FpxState* in);
