"""The host C program that runs the translated text of each word.

Each word's text becomes the body of one function over `GuestContext* c`; the
program loads each state into a fresh record, calls the function of the
state's word and writes the record back in the bench's state layout. Most
runtime helpers the texts call are defined here from their contract; the
estimates come from the generated runtime source. Guest memory is the
state's window, and, for loads from a literal, the guest program's text (its
bytes and address are given on the command line). An access anywhere else
marks the record.
"""
import state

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

// The AES S-boxes of FIPS 197: the multiplicative inverse in GF(2^8), then
// the affine map; the inverse box by inverting the forward one.
static uint8_t GfMul(uint8_t a, uint8_t b) {
  uint8_t p = 0;
  for (; b; b >>= 1, a = (uint8_t)((a << 1) ^ ((a >> 7) * 0x1b)))
    if (b & 1) p ^= a;
  return p;
}

const uint8_t* dudori_aes_sbox(int inverse) {
  static uint8_t forward[256], backward[256];
  static int built;
  if (!built) {
    for (int x = 0; x < 256; x++) {
      uint8_t inv = 0;
      for (int y = 1; y < 256 && x; y++)
        if (GfMul((uint8_t)x, (uint8_t)y) == 1) inv = (uint8_t)y;
      uint8_t s = inv;
      for (int i = 1; i <= 4; i++) s ^= (uint8_t)((inv << i) | (inv >> (8 - i)));
      forward[x] = (uint8_t)(s ^ 0x63);
      backward[forward[x]] = (uint8_t)x;
    }
    built = 1;
  }
  return inverse ? backward : forward;
}

#define WINDOW_ADDRESS 0x%xULL
static uint8_t g_window[%d];
static uint8_t* g_text;
static uint64_t g_text_address, g_text_size;
static int g_stray;  // an access outside the window and the text
static uint64_t g_excl_address;
static int g_excl_valid;

static uint8_t* GuestBytes(uint64_t a, uint64_t n, int write) {
  if (a >= WINDOW_ADDRESS && a - WINDOW_ADDRESS <= sizeof g_window - n) return g_window + (a - WINDOW_ADDRESS);
  if (!write && g_text && a >= g_text_address && a - g_text_address <= g_text_size - n)
    return g_text + (a - g_text_address);
  g_stray = 1;
  return NULL;
}

static uint64_t GuestLoad(uint64_t a, unsigned n) {
  uint64_t v = 0;
  uint8_t* p = GuestBytes(a, n, 0);
  if (p) memcpy(&v, p, n);
  return v;
}

static void GuestStore(uint64_t a, unsigned n, uint64_t v) {
  uint8_t* p = GuestBytes(a, n, 1);
  if (p) memcpy(p, &v, n);
}

#define BENCH_LOAD_STORE(bits) \
  uint64_t dudori_load##bits(GuestContext* c, uint64_t a) { (void)c; return GuestLoad(a, bits / 8); } \
  void dudori_store##bits(GuestContext* c, uint64_t a, uint64_t v) { (void)c; GuestStore(a, bits / 8, v); }
BENCH_LOAD_STORE(8)
BENCH_LOAD_STORE(16)
BENCH_LOAD_STORE(32)
BENCH_LOAD_STORE(64)

// Both words are read before either result is stored.
#define BENCH_PAIR(bits) \
  void dudori_ldp##bits(GuestContext* c, uint64_t a, uint64_t* lo, uint64_t* hi) { \
    (void)c; uint64_t first = GuestLoad(a, bits / 8), second = GuestLoad(a + bits / 8, bits / 8); \
    *lo = first; *hi = second; } \
  void dudori_stp##bits(GuestContext* c, uint64_t a, uint64_t first, uint64_t second) { \
    (void)c; GuestStore(a, bits / 8, first); GuestStore(a + bits / 8, bits / 8, second); }
BENCH_PAIR(32)
BENCH_PAIR(64)

uint64_t dudori_ldxr(GuestContext* c, uint64_t a, uint32_t size) {
  (void)c;
  g_excl_address = a;
  g_excl_valid = 1;
  return GuestLoad(a, size);
}

uint32_t dudori_stxr(GuestContext* c, uint64_t a, uint32_t size, uint64_t value) {
  (void)c;
  if (!g_excl_valid || g_excl_address != a) return 1;
  g_excl_valid = 0;
  GuestStore(a, size, value);
  return 0;
}

void dudori_ldxp(GuestContext* c, uint64_t a, uint32_t size, uint64_t* lo, uint64_t* hi) {
  (void)c;
  g_excl_address = a;
  g_excl_valid = 1;
  uint64_t first = GuestLoad(a, size), second = GuestLoad(a + size, size);
  *lo = first;
  *hi = second;
}

uint32_t dudori_stxp(GuestContext* c, uint64_t a, uint32_t size, uint64_t lo, uint64_t hi) {
  (void)c;
  if (!g_excl_valid || g_excl_address != a) return 1;
  g_excl_valid = 0;
  GuestStore(a, size, lo);
  GuestStore(a + size, size, hi);
  return 0;
}

void dudori_clrex(GuestContext* c) {
  (void)c;
  g_excl_valid = 0;
}

void dudori_barrier(void) { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

uint64_t dudori_cntpct(GuestContext* c) {
  (void)c;
  return 0;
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

enum { kFields = %d, kSp = 31, kNzcv = 32, kFpcr = 33, kFpsr = 34, kFlagBytes = 35, kV = 36,
       kTpidr = %d, kPad = %d, kMemory = %d };

// Marks a record whose text reached memory outside the window and the text.
#define STRAY_ACCESS 0x5354524159ULL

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
  c->tpidr_el0 = s[kTpidr];
  memcpy(g_window, &s[kMemory], sizeof g_window);
  g_excl_valid = 0;
  g_stray = 0;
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
  // TPIDR_EL0 keeps the loaded value (a write is seen through a later read).
  s[kPad] = 0;
  memcpy(&s[kMemory], g_window, sizeof g_window);
  if (g_stray) s[kFlagBytes] = STRAY_ACCESS;
}

// The guest program's text: its bytes in a file and the address of the first.
static void LoadText(const char* path, const char* address) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    fprintf(stderr, "cannot open %%s\n", path);
    exit(2);
  }
  fseek(f, 0, SEEK_END);
  g_text_size = (uint64_t)ftell(f);
  fseek(f, 0, SEEK_SET);
  g_text = malloc(g_text_size ? g_text_size : 1);
  if (!g_text || fread(g_text, 1, g_text_size, f) != g_text_size) {
    fprintf(stderr, "cannot read %%s\n", path);
    exit(2);
  }
  fclose(f);
  g_text_address = strtoull(address, NULL, 16);
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    fprintf(stderr, "usage: %%s <states> <dumps> [<text bytes> <text address>]\n", argv[0]);
    return 2;
  }
  if (argc == 5) LoadText(argv[3], argv[4]);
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


def program(texts_and_counts, module_base, runtime_text=""):
    """C text for the words' translations, each run over its count of states;
    runtime_text (functions of the generated runtime source) follows the
    helpers defined here."""
    parts = [PRELUDE % (module_base, state.WINDOW_ADDRESS, state.WINDOW_BYTES), runtime_text]
    names = []
    for index, (text, _) in enumerate(texts_and_counts):
        name = "w_%d" % index
        names.append(name)
        parts.append("static void %s(GuestContext* c) {\n%s}\n" % (name, text))
    parts.append(MAIN % (",\n".join("  " + n for n in names) or "  0",
                         ",\n".join("  %d" % count for _, count in texts_and_counts) or "  0",
                         state.FIELDS, state.TPIDR, state.PAD, state.MEMORY))
    return "".join(parts)
