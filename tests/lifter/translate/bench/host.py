"""The host C program that runs the translated text of each word.

Each word's text becomes the body of one function over `GuestContext* c`; the
program loads each state into a fresh record, calls the function of the
state's word and writes the record back in the bench's state layout. The
runtime helpers the integer texts call are defined here from their contract.
"""

PRELUDE = r"""#include "dudori_runtime.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

uint64_t g_module_base = 0x%xULL;
static int g_unhandled;

void dudori_unhandled(GuestContext* c, uint32_t word, uint64_t address) {
  (void)word;
  (void)address;
  g_unhandled = 1;
  c->halted = 1;
}

uint64_t dudori_smulh(uint64_t a, uint64_t b) {
  return (uint64_t)(((__int128)(int64_t)a * (__int128)(int64_t)b) >> 64);
}

uint64_t dudori_umulh(uint64_t a, uint64_t b) {
  return (uint64_t)(((unsigned __int128)a * (unsigned __int128)b) >> 64);
}
"""

MAIN = r"""
typedef void (*WordFn)(GuestContext*);
static const WordFn k_words[] = {
%s
};
static const unsigned k_counts[] = {
%s
};

enum { kFields = 100, kSp = 31, kNzcv = 32, kFpcr = 33, kFpsr = 34, kFlagBytes = 35, kV = 36 };

static void Load(GuestContext* c, const uint64_t* s) {
  memset(c, 0, sizeof *c);
  for (int i = 0; i < 31; i++) c->x[i] = s[i];
  c->x[31] = s[kSp];
  c->n = (uint8_t)((s[kNzcv] >> 31) & 1);
  c->z = (uint8_t)((s[kNzcv] >> 30) & 1);
  c->c = (uint8_t)((s[kNzcv] >> 29) & 1);
  c->v = (uint8_t)((s[kNzcv] >> 28) & 1);
  c->fpcr = s[kFpcr];
  c->fpsr = s[kFpsr];
  for (int i = 0; i < 32; i++) {
    c->vreg[i][0] = s[kV + 2 * i];
    c->vreg[i][1] = s[kV + 2 * i + 1];
  }
  c->pending_svc = ~(uint64_t)0;
}

// Flag bytes that are not 0 or 1 show up in the check field.
static void Store(const GuestContext* c, uint64_t* s) {
  for (int i = 0; i < 31; i++) s[i] = c->x[i];
  s[kSp] = c->x[31];
  s[kNzcv] = ((uint64_t)(c->n & 1) << 31) | ((uint64_t)(c->z & 1) << 30) |
             ((uint64_t)(c->c & 1) << 29) | ((uint64_t)(c->v & 1) << 28);
  s[kFpcr] = c->fpcr;
  s[kFpsr] = c->fpsr;
  s[kFlagBytes] = (uint64_t)(c->n & ~1) | (uint64_t)(c->z & ~1) << 8 |
                  (uint64_t)(c->c & ~1) << 16 | (uint64_t)(c->v & ~1) << 24;
  for (int i = 0; i < 32; i++) {
    s[kV + 2 * i] = c->vreg[i][0];
    s[kV + 2 * i + 1] = c->vreg[i][1];
  }
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %%s <states> <dumps>\n", argv[0]);
    return 2;
  }
  FILE* in = fopen(argv[1], "rb");
  FILE* out = fopen(argv[2], "wb");
  if (!in || !out) {
    fprintf(stderr, "cannot open the state files\n");
    return 2;
  }
  static GuestContext ctx;
  uint64_t s[kFields];
  for (size_t w = 0; w < sizeof k_counts / sizeof k_counts[0]; w++) {
    for (unsigned k = 0; k < k_counts[w]; k++) {
      if (fread(s, sizeof s, 1, in) != 1) {
        fprintf(stderr, "short state file\n");
        return 2;
      }
      Load(&ctx, s);
      g_unhandled = 0;
      k_words[w](&ctx);
      Store(&ctx, s);
      if (g_unhandled) s[kFlagBytes] = ~(uint64_t)0;  // the word ended as unhandled
      if (fwrite(s, sizeof s, 1, out) != 1) return 2;
    }
  }
  return fclose(out) == 0 ? 0 : 2;
}
"""


def program(texts_and_counts, module_base):
    """C text for the words' translations, each run over its count of states."""
    parts = [PRELUDE % module_base]
    names = []
    for index, (text, _) in enumerate(texts_and_counts):
        name = "w_%d" % index
        names.append(name)
        parts.append("static void %s(GuestContext* c) {\n%s}\n" % (name, text))
    parts.append(MAIN % (",\n".join("  " + n for n in names) or "  0",
                         ",\n".join("  %d" % count for _, count in texts_and_counts) or "  0"))
    return "".join(parts)
