/* The reference side of the exact floating-point bench, an AArch64 program
 * run under qemu-aarch64. It executes the words of one form on its operand
 * sets under the 16 FPCR settings (or the edge cases) and writes the state
 * after each word to standard output as ExactFpState records.
 *
 *   exactfp-ref run <form index> <sets> <seed>
 *   exactfp-ref edge
 *
 * Built with -mgeneral-regs-only: nothing but the routines of
 * forms_guest.S touches the floating-point unit while FPCR is changed. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "exactfp.h"

typedef void (*Routine)(const ExactFpState* in, ExactFpState* out);
extern const Routine exactfp_guest_stubs[];

static void set_fpcr(uint64_t value) { __asm__ volatile("msr fpcr, %0" : : "r"(value)); }

static void emit(const ExactFpState* out) {
  if (fwrite(out, sizeof *out, 1, stdout) != 1) {
    perror("exactfp-ref: write");
    exit(1);
  }
}

static int run_form(unsigned form, unsigned sets, uint64_t seed) {
  const ExactFpForm* f = &exactfp_forms[form];
  ExactFpState in, out;
  unsigned setting, set;
  for (setting = 0; setting < 16; setting++) {
    set_fpcr(exactfp_fpcr(setting));
    for (set = 0; set < sets; set++) {
      exactfp_make_input(seed, form, set, setting, &in);
      exactfp_guest_stubs[f->first_word + set % f->word_count](&in, &out);
      emit(&out);
    }
  }
  set_fpcr(0);
  return 0;
}

static int run_edges(void) {
  ExactFpState in, out;
  unsigned i;
  for (i = 0; i < exactfp_edge_count; i++) {
    int form = exactfp_find_form(exactfp_edges[i].form);
    if (form < 0) {
      fprintf(stderr, "exactfp-ref: edge case %u names an unknown form %s\n", i, exactfp_edges[i].form);
      return 1;
    }
    exactfp_edge_input(&exactfp_edges[i], &in);
    set_fpcr(exactfp_edges[i].fpcr);
    exactfp_guest_stubs[exactfp_forms[form].first_word](&in, &out);
    set_fpcr(0);
    emit(&out);
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "edge") == 0) return run_edges() || fflush(stdout) != 0;
  if (argc == 5 && strcmp(argv[1], "run") == 0) {
    unsigned long form = strtoul(argv[2], NULL, 10), sets = strtoul(argv[3], NULL, 10);
    uint64_t seed = strtoull(argv[4], NULL, 10);
    if (form >= exactfp_form_count) {
      fprintf(stderr, "exactfp-ref: no form %lu\n", form);
      return 2;
    }
    return run_form((unsigned)form, (unsigned)sets, seed) || fflush(stdout) != 0;
  }
  fprintf(stderr, "usage: exactfp-ref run <form> <sets> <seed> | exactfp-ref edge\n");
  return 2;
}
