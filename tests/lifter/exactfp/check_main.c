/* The host side of the exact floating-point bench: runs the lifter's text of
 * each word (native path on, and off as with "--no-fpx") from the same
 * states as the reference program and compares the states afterwards with
 * the reference records read from standard input.
 *
 *   exactfp-check list
 *   exactfp-check run <form index> <sets> <seed>  < records
 *   exactfp-check edge                             < records
 *
 * Prints one summary line (and the first differences); exit status 0 when
 * every record matches, 1 otherwise, 2 for bad usage or a short input. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dudori_runtime.h"
#include "exactfp.h"

enum { kShownDifferences = 8 };

typedef void (*WordText)(GuestContext*);
extern WordText const exactfp_host_fpx[];
extern WordText const exactfp_host_nofpx[];

/* Counts of the native attempt's two outcomes (kept, fell back), from
 * DUDORI_FPX_PROBE in the texts with the native path. */
unsigned long exactfp_native_probe[3];

uint64_t g_module_base = 0;
static int g_unhandled;

void dudori_unhandled(GuestContext* c, uint32_t word, uint64_t address) {
  (void)word;
  (void)address;
  g_unhandled = 1;
  c->halted = 1;
}

/* Runs one text from `in` under `fpcr`; returns 1 when it was unhandled. */
static int run_text(WordText text, uint32_t fpcr, const ExactFpState* in, ExactFpState* out) {
  static GuestContext c;
  int i;
  memset(&c, 0, sizeof c);
  for (i = 0; i < 4; i++) {
    c.vreg[i][0] = in->v[i][0];
    c.vreg[i][1] = in->v[i][1];
  }
  c.fpcr = fpcr;
  c.fpsr = in->fpsr;
  c.n = (uint8_t)((in->nzcv >> 31) & 1);
  c.z = (uint8_t)((in->nzcv >> 30) & 1);
  c.c = (uint8_t)((in->nzcv >> 29) & 1);
  c.v = (uint8_t)((in->nzcv >> 28) & 1);
  g_unhandled = 0;
  text(&c);
  for (i = 0; i < 4; i++) {
    out->v[i][0] = c.vreg[i][0];
    out->v[i][1] = c.vreg[i][1];
  }
  out->fpsr = c.fpsr;
  /* Flag bytes other than 0 or 1 show up as bits below 28. */
  out->nzcv = ((uint64_t)c.n << 31) | ((uint64_t)c.z << 30) | ((uint64_t)c.c << 29) |
              ((uint64_t)c.v << 28);
  return g_unhandled;
}

static void print_state(const char* label, const ExactFpState* s) {
  int i;
  printf("    %-8s", label);
  for (i = 0; i < 4; i++) printf(" v%d=%016" PRIx64 ":%016" PRIx64, i, s->v[i][1], s->v[i][0]);
  printf(" fpsr=%08" PRIx64 " nzcv=%" PRIx64 "\n", s->fpsr, s->nzcv >> 28);
}

static unsigned long g_differences;

static void report(const char* form, const char* variant, uint32_t word, uint32_t fpcr,
                   const ExactFpState* in, const ExactFpState* want, const ExactFpState* have,
                   int unhandled) {
  if (++g_differences > kShownDifferences) return;
  printf("  DIFFERENCE %s 0x%08x (%s) fpcr=%08x%s\n", form, word, variant, fpcr,
         unhandled ? " unhandled" : "");
  print_state("input", in);
  print_state("qemu", want);
  print_state("lifted", have);
}

static int read_record(ExactFpState* record) {
  if (fread(record, sizeof *record, 1, stdin) == 1) return 1;
  fprintf(stderr, "exactfp-check: the reference records end early\n");
  return 0;
}

/* Both variants of `word` against the reference `want`. */
static void check_word(const char* form, unsigned word_index, uint32_t fpcr, const ExactFpState* in,
                       const ExactFpState* want) {
  ExactFpState have;
  unsigned long kept = exactfp_native_probe[1];
  int unhandled = run_text(exactfp_host_fpx[word_index], fpcr, in, &have);
  if (unhandled || memcmp(&have, want, sizeof have) != 0)
    report(form, "native on", exactfp_words[word_index].word, fpcr, in, want, &have, unhandled);
  /* Another rounding mode, FZ or DN keeps the native path closed. */
  if (exactfp_native_probe[1] != kept && fpcr != 0 && ++g_differences <= kShownDifferences)
    printf("  DIFFERENCE %s 0x%08x: native result kept under fpcr=%08x\n", form,
           exactfp_words[word_index].word, fpcr);
  unhandled = run_text(exactfp_host_nofpx[word_index], fpcr, in, &have);
  if (unhandled || memcmp(&have, want, sizeof have) != 0)
    report(form, "native off", exactfp_words[word_index].word, fpcr, in, want, &have, unhandled);
}

/* Whether the native path can keep results of the form on this host: the
 * double-precision fused forms need a hardware FMA. */
static int native_expected(const ExactFpForm* f) {
  if (!f->native) return 0;
  if (f->is_double && (f->kind == EXACTFP_FMA || f->kind == EXACTFP_STEP)) return DUDORI_FPX_FMA64;
  return 1;
}

static int run_form(unsigned form, unsigned sets, uint64_t seed) {
  const ExactFpForm* f = &exactfp_forms[form];
  ExactFpState in, want;
  unsigned setting, set;
  for (setting = 0; setting < 16; setting++) {
    for (set = 0; set < sets; set++) {
      exactfp_make_input(seed, form, set, setting, &in);
      if (!read_record(&want)) return 2;
      check_word(f->name, f->first_word + set % f->word_count, exactfp_fpcr(setting), &in, &want);
    }
  }
  printf("%-12s %8u cases %6lu differences  native kept %lu, fell back %lu%s\n", f->name, 16 * sets,
         g_differences, exactfp_native_probe[1], exactfp_native_probe[2],
         !f->native ? " (no native path)" : native_expected(f) ? "" : " (no host FMA)");
  /* On a bench of this size the native path must have kept results, or it
   * went untested. */
  if (native_expected(f) && sets >= 100 && exactfp_native_probe[1] == 0) {
    printf("  the native path never kept a result\n");
    return 1;
  }
  return g_differences ? 1 : 0;
}

/* Edge cases: the reference must give the value the architecture fixes,
 * and the lifted texts must match the reference. */
static int run_edges(void) {
  ExactFpState in, want;
  unsigned i;
  unsigned long wrong_reference = 0;
  for (i = 0; i < exactfp_edge_count; i++) {
    const ExactFpEdge* e = &exactfp_edges[i];
    int form = exactfp_find_form(e->form);
    unsigned word_index;
    uint64_t got;
    if (form < 0) {
      fprintf(stderr, "exactfp-check: edge case %u names an unknown form %s\n", i, e->form);
      return 2;
    }
    if (!read_record(&want)) return 2;
    word_index = exactfp_forms[form].first_word;
    got = e->is_nzcv ? want.nzcv : want.v[exactfp_words[word_index].dest][0];
    if (got != e->result || want.fpsr != e->fpsr) {
      ++wrong_reference;
      printf("  EDGE %u %s fpcr=%08x a=%" PRIx64 " b=%" PRIx64 " z=%" PRIx64
             ": qemu gave %" PRIx64 " fpsr %" PRIx64 ", expected %" PRIx64 " fpsr %x\n",
             i, e->form, e->fpcr, e->a, e->b, e->z, got, want.fpsr, e->result, e->fpsr);
    }
    exactfp_edge_input(e, &in);
    check_word(e->form, word_index, e->fpcr, &in, &want);
  }
  printf("edge cases   %8u cases %6lu differences, %lu unlike the expected value\n",
         exactfp_edge_count, g_differences, wrong_reference);
  return g_differences || wrong_reference ? 1 : 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "list") == 0) {
    unsigned i;
    for (i = 0; i < exactfp_form_count; i++)
      printf("%u %s %d\n", i, exactfp_forms[i].name, exactfp_forms[i].native);
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "edge") == 0) return run_edges();
  if (argc == 5 && strcmp(argv[1], "run") == 0) {
    unsigned long form = strtoul(argv[2], NULL, 10), sets = strtoul(argv[3], NULL, 10);
    uint64_t seed = strtoull(argv[4], NULL, 10);
    if (form >= exactfp_form_count) {
      fprintf(stderr, "exactfp-check: no form %lu\n", form);
      return 2;
    }
    return run_form((unsigned)form, (unsigned)sets, seed);
  }
  fprintf(stderr, "usage: exactfp-check list | run <form> <sets> <seed> | edge\n");
  return 2;
}
