/* The reference side of the fast-path bench, an AArch64 program run under
 * qemu-aarch64. It executes words on their operand sets and writes the
 * state after each word to standard output as FpxState records.
 *
 *   fpx-ref run <first word> <words> <sets> <seed>
 *
 * Built with -mgeneral-regs-only: nothing but the routines of fpx_guest.S
 * touches the floating-point unit, and they restore FPCR to 0. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fpx.h"

typedef void (*Routine)(const FpxState* in, FpxState* out);
extern const Routine fpx_guest_stubs[];

int main(int argc, char** argv) {
  unsigned long first, count, sets, w, set;
  uint64_t seed;
  FpxState in, out;
  if (argc != 6 || strcmp(argv[1], "run") != 0) {
    fprintf(stderr, "usage: fpx-ref run <first word> <words> <sets> <seed>\n");
    return 2;
  }
  first = strtoul(argv[2], NULL, 10);
  count = strtoul(argv[3], NULL, 10);
  sets = strtoul(argv[4], NULL, 10);
  seed = strtoull(argv[5], NULL, 10);
  if (first > fpx_word_count || count > fpx_word_count - first) {
    fprintf(stderr, "fpx-ref: words %lu to %lu do not exist\n", first, first + count);
    return 2;
  }
  for (w = first; w < first + count; w++) {
    for (set = 0; set < sets; set++) {
      fpx_make_input(seed, (unsigned)w, (unsigned)set, FPX_FOR_QEMU, &in);
      fpx_guest_stubs[w](&in, &out);
      if (fwrite(&out, sizeof out, 1, stdout) != 1) {
        perror("fpx-ref: write");
        return 1;
      }
    }
  }
  return fflush(stdout) != 0;
}
