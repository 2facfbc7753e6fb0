/* The host side of the fast-path bench.
 *
 *   fpx-check list
 *   fpx-check run <first word> <words> <sets> <seed>  < qemu records
 *       runs each word with the fast path (on) and as the exact text alone
 *       (off) from the reference's inputs and compares V0-V3, FPSR and NZCV
 *       with the records of fpx-ref;
 *   fpx-check self <sets> <seed> [--expect-none]
 *       runs every word on and off from the same inputs, also those only
 *       the host can take (FPCR bits 0 to 2, the inhibit bit), and compares
 *       the whole register record.
 *
 * Both count how often the native attempt kept its result, by kind of
 * input, and check: never with a masked FPCR bit, never for a rounding
 * operation with FPSR.IXC clear, for most normal-range operations with IXC
 * set; with --expect-none (a build without native floating point), never.
 * Exit status 0 when all holds, 1 otherwise, 2 for bad usage or input. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dudori_runtime.h"
#include "fpx.h"

typedef void (*WordText)(GuestContext*);
extern WordText const fpx_on[];
extern WordText const fpx_off[];

/* Counted by the fallback of the fast-path text: attempts that refused. */
unsigned long fpx_refused;

uint64_t g_module_base = 0;

void dudori_unhandled(GuestContext* c, uint32_t word, uint64_t address) {
  (void)word;
  (void)address;
  c->halted = 1;
}

enum { kShown = 8 };
static unsigned long g_differences;
/* Attempts and kept results by kind of input and by quiet (1) or rounding
 * (0) operation. */
static unsigned long g_runs[FPX_KINDS][2], g_kept[FPX_KINDS][2];
static const char* const kKindNames[FPX_KINDS] = {"edge values", "normal, IXC set", "normal, IXC clear",
                                                  "masked FPCR bit"};

static void load(GuestContext* c, const FpxState* in) {
  int i;
  memset(c, 0, sizeof *c);
  for (i = 0; i < 4; i++) {
    c->vreg[i][0] = in->v[i][0];
    c->vreg[i][1] = in->v[i][1];
  }
  c->fpcr = in->fpcr;
  c->fpsr = in->fpsr;
  c->n = (uint8_t)((in->nzcv >> 31) & 1);
  c->z = (uint8_t)((in->nzcv >> 30) & 1);
  c->c = (uint8_t)((in->nzcv >> 29) & 1);
  c->v = (uint8_t)((in->nzcv >> 28) & 1);
}

/* Flag bytes other than 0 or 1 show up as bits below 28. */
static void store(const GuestContext* c, FpxState* out) {
  int i;
  for (i = 0; i < 4; i++) {
    out->v[i][0] = c->vreg[i][0];
    out->v[i][1] = c->vreg[i][1];
  }
  out->fpcr = c->fpcr;
  out->fpsr = c->fpsr;
  out->nzcv = ((uint64_t)c->n << 31) | ((uint64_t)c->z << 30) | ((uint64_t)c->c << 29) |
              ((uint64_t)c->v << 28);
}

/* Runs the fast-path text of word w on c, counting a kept result. */
static void run_on(unsigned w, unsigned set, GuestContext* c) {
  unsigned long refused = fpx_refused;
  enum FpxSetKind kind = fpx_set_kind(set);
  int quiet = fpx_words[w].quiet;
  fpx_on[w](c);
  /* Double-precision fused forms have no native path without a host FMA. */
  if (fpx_words[w].needs_fma && !DUDORI_FPX_FMA64) return;
  /* A conversion that is exact runs natively also with IXC clear. */
  if (fpx_words[w].conversion && kind == FPX_IXC_CLEAR) return;
  g_runs[kind][quiet]++;
  g_kept[kind][quiet] += fpx_refused == refused;
}

static void print_state(const char* label, const FpxState* s) {
  int i;
  printf("    %-8s", label);
  for (i = 0; i < 4; i++) printf(" v%d=%016" PRIx64 ":%016" PRIx64, i, s->v[i][1], s->v[i][0]);
  printf(" fpcr=%" PRIx64 " fpsr=%08" PRIx64 " nzcv=%" PRIx64 "\n", s->fpcr, s->fpsr, s->nzcv >> 28);
}

static void report(unsigned w, const char* what, const FpxState* in, const FpxState* want,
                   const FpxState* have) {
  if (++g_differences > kShown) return;
  printf("  DIFFERENCE %s 0x%08x (%s)\n", fpx_words[w].form, fpx_words[w].word, what);
  print_state("input", in);
  print_state("expected", want);
  print_state("got", have);
}

static int read_record(FpxState* record) {
  if (fread(record, sizeof *record, 1, stdin) == 1) return 1;
  fprintf(stderr, "fpx-check: the reference records end early\n");
  return 0;
}

static int run_against_qemu(unsigned first, unsigned count, unsigned sets, uint64_t seed) {
  static GuestContext c;
  FpxState in, want, have;
  unsigned w, set;
  for (w = first; w < first + count; w++) {
    for (set = 0; set < sets; set++) {
      fpx_make_input(seed, w, set, FPX_FOR_QEMU, &in);
      if (!read_record(&want)) return 2;
      load(&c, &in);
      run_on(w, set, &c);
      store(&c, &have);
      if (memcmp(&have, &want, sizeof have) != 0) report(w, "fast path on", &in, &want, &have);
      load(&c, &in);
      fpx_off[w](&c);
      store(&c, &have);
      if (memcmp(&have, &want, sizeof have) != 0) report(w, "exact text alone", &in, &want, &have);
    }
  }
  return 0;
}

static int run_self(unsigned sets, uint64_t seed) {
  static GuestContext on, off;
  FpxState in, a, b;
  unsigned w, set;
  for (w = 0; w < fpx_word_count; w++) {
    for (set = 0; set < sets; set++) {
      fpx_make_input(seed, w, set, FPX_FOR_HOST, &in);
      load(&on, &in);
      load(&off, &in);
      run_on(w, set, &on);
      fpx_off[w](&off);
      if (memcmp(&on, &off, sizeof on) != 0) {
        store(&off, &a);
        store(&on, &b);
        report(w, "on against off", &in, &a, &b);
      }
    }
  }
  return 0;
}

/* The counts (a table, or one line), and whether they are what the fast
 * path's rules give. */
static int summarize(const char* title, int expect_none, int table) {
  int ok = 1, kind, quiet;
  unsigned long runs = 0, native = 0;
  for (kind = 0; kind < FPX_KINDS; kind++) {
    for (quiet = 0; quiet < 2; quiet++) {
      unsigned long n = g_runs[kind][quiet], kept = g_kept[kind][quiet];
      runs += n;
      native += kept;
      if (!n) continue;
      if (table)
        printf("  %-18s %-9s %9lu operations, native %9lu (%5.1f%%)\n", kKindNames[kind],
               quiet ? "quiet" : "rounding", n, kept, 100.0 * (double)kept / (double)n);
      if (kept && (expect_none || kind == FPX_MASKED || (kind == FPX_IXC_CLEAR && !quiet))) {
        printf("  the native path kept results where it must not\n");
        ok = 0;
      }
      if (!expect_none && kind != FPX_EDGE && kind != FPX_MASKED && (kind == FPX_NORMAL || quiet) &&
          n >= 100 && 2 * kept <= n) {
        printf("  the native path kept fewer than half of the normal-range results\n");
        ok = 0;
      }
    }
  }
  printf("%s: %lu operations, %lu native, %lu differences\n", title, runs, native, g_differences);
  return ok && !g_differences ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "list") == 0) {
    unsigned i;
    for (i = 0; i < fpx_word_count; i++) printf("%u %s 0x%08x\n", i, fpx_words[i].form, fpx_words[i].word);
    return 0;
  }
  if (argc == 6 && strcmp(argv[1], "run") == 0) {
    unsigned long first = strtoul(argv[2], NULL, 10), count = strtoul(argv[3], NULL, 10);
    unsigned long sets = strtoul(argv[4], NULL, 10);
    int status;
    if (first > fpx_word_count || count > fpx_word_count - first) {
      fprintf(stderr, "fpx-check: words %lu to %lu do not exist\n", first, first + count);
      return 2;
    }
    char title[64];
    status = run_against_qemu((unsigned)first, (unsigned)count, (unsigned)sets,
                              strtoull(argv[5], NULL, 10));
    snprintf(title, sizeof title, "words %lu to %lu against qemu", first, first + count - 1);
    return status ? status : summarize(title, 0, 0);
  }
  if ((argc == 4 || (argc == 5 && strcmp(argv[4], "--expect-none") == 0)) &&
      strcmp(argv[1], "self") == 0) {
    run_self((unsigned)strtoul(argv[2], NULL, 10), strtoull(argv[3], NULL, 10));
    return summarize("fast path on against off", argc == 5, 1);
  }
  fprintf(stderr,
          "usage: fpx-check list | run <first word> <words> <sets> <seed> | "
          "self <sets> <seed> [--expect-none]\n");
  return 2;
}
