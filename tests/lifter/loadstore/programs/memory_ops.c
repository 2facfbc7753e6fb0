/* Memory-heavy guest code as an optimising compiler writes it: a word-at-a-
 * time memcpy and strlen, a generic qsort through a comparison pointer, the
 * test library's own versions, an exclusive-access spin lock, and DC ZVA
 * stepping by the block size read from DCZID_EL0. Every result goes into a
 * printed hash, so a run under qemu and a lifted run must print the same.
 * Output goes through write() with a local formatter, so that the program
 * needs nothing of the library beyond the functions it tests. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Writes the label and each value in hexadecimal, then a newline. */
static void Print(const char* label, const uint64_t* values, int count) {
  /* Nothing checks this bound: a label plus 17 characters for each value plus the newline must
     fit. The longest use, "strlen mismatch" with three values, takes 15 + 51 + 1 = 67. */
  char line[128];
  size_t n = 0;
  while (*label) line[n++] = *label++;
  for (int v = 0; v < count; v++) {
    line[n++] = ' ';
    /* Goes from the top nibble down and keeps leading zeros, so a value always takes 16 digits. */
    for (int shift = 60; shift >= 0; shift -= 4) line[n++] = "0123456789abcdef"[(values[v] >> shift) & 15];
  }
  line[n++] = '\n';
  if (write(1, line, n) != (ssize_t)n) exit(3);
}

/* Carried on from test to test and never reset, so the hash printed by Lengths or Sorts also
   depends on everything mixed in before it. */
static uint64_t g_hash = 1469598103934665603ULL;

/* The multiplication after each XOR makes the result depend on the order of the bytes as well as
   on their values. */
static void Mix(const void* data, size_t n) {
  const unsigned char* p = data;
  for (size_t i = 0; i < n; i++) g_hash = (g_hash ^ p[i]) * 1099511628211ULL;
}

static void MixValue(uint64_t v) { Mix(&v, sizeof v); }

/* The builtin copy allows any alignment; CopyWords gets source and target addresses with arbitrary
   low bits. */
static uint64_t Load64(const unsigned char* p) {
  uint64_t v;
  __builtin_memcpy(&v, p, 8);
  return v;
}

static void Store64(unsigned char* p, uint64_t v) { __builtin_memcpy(p, &v, 8); }

/* 16 bytes a step through two 64-bit words, then the tail byte by byte. */
__attribute__((noinline)) static void* CopyWords(void* restrict dst, const void* restrict src, size_t n) {
  unsigned char* d = dst;
  const unsigned char* s = src;
  /* With n = 37 this runs twice and leaves 5 bytes for the loop below; n below 16 goes straight
     there. */
  for (; n >= 16; n -= 16, d += 16, s += 16) {
    uint64_t a = Load64(s), b = Load64(s + 8);
    Store64(d, a);
    Store64(d + 8, b);
  }
  while (n--) *d++ = *s++;
  return dst;
}

/* Aligned 8-byte reads with the has-a-zero-byte test. */
__attribute__((noinline)) static size_t LengthWords(const char* s) {
  const char* p = s;
  /* Steps to an 8-byte boundary first. An aligned word cannot cross a page, so reading a few bytes
     past the terminator below cannot fault. */
  while ((uintptr_t)p & 7) {
    if (!*p) return (size_t)(p - s);
    p++;
  }
  for (;;) {
    uint64_t w = *(const uint64_t*)(const void*)p;
    /* A zero byte minus 1 becomes 0xff and keeps its top bit through ~w, whereas 0x80 gives 0x7f
       and 0xff is masked out by ~w. A borrow can also flag a 0x01 byte above a zero, but only when
       a real zero is present, and the byte loop below finds the first one. */
    if ((w - 0x0101010101010101ULL) & ~w & 0x8080808080808080ULL) break;
    p += 8;
  }
  while (*p) p++;
  return (size_t)(p - s);
}

static void SwapBytes(unsigned char* a, unsigned char* b, size_t size) {
  while (size--) {
    unsigned char t = *a;
    *a++ = *b;
    *b++ = t;
  }
}

/* Quicksort with an insertion sort for short runs. */
__attribute__((noinline)) static void SortGeneric(void* base, size_t count, size_t size,
                                                  int (*less)(const void*, const void*)) {
  unsigned char* a = base;
  while (count > 8) {
    unsigned char* pivot = a + (count / 2) * size;
    /* Parks the pivot at the end so that the partition swaps cannot move it while elements are
       compared with it. */
    SwapBytes(pivot, a + (count - 1) * size, size);
    pivot = a + (count - 1) * size;
    size_t store = 0;
    for (size_t i = 0; i + 1 < count; i++) {
      if (less(a + i * size, pivot) < 0) SwapBytes(a + i * size, a + store++ * size, size);
    }
    SwapBytes(a + store * size, pivot, size);
    /* Recurses into the left part and loops on the right. Both leave out the pivot, so the work
       shrinks even when store is 0. */
    SortGeneric(a, store, size, less);
    a += (store + 1) * size;
    count -= store + 1;
  }
  for (size_t i = 1; i < count; i++)
    for (size_t j = i; j > 0 && less(a + j * size, a + (j - 1) * size) < 0; j--)
      SwapBytes(a + j * size, a + (j - 1) * size, size);
}

static int CompareInt(const void* a, const void* b) {
  int x = *(const int*)a, y = *(const int*)b;
  /* Yields -1, 0 or 1 without the overflow that x - y could have. */
  return (x > y) - (x < y);
}

struct Record {
  uint64_t key;
  uint16_t tag;
  signed char bias;
};

static int CompareRecord(const void* a, const void* b) {
  const struct Record* x = a;
  const struct Record* y = b;
  if (x->key != y->key) return x->key < y->key ? -1 : 1;
  /* Sorts gives every record its own tag, so no two compare equal and the result does not depend
     on how qsort orders ties. */
  return (x->tag > y->tag) - (x->tag < y->tag);
}

static uint64_t g_state = 88172645463325252ULL;

/* A xorshift generator. Its state must not be zero, or it would stay zero; the fixed seed makes
   every run draw the same numbers. */
static uint64_t Next(void) {
  g_state ^= g_state << 13;
  g_state ^= g_state >> 7;
  g_state ^= g_state << 17;
  return g_state;
}

static unsigned char g_source[1024 + 64];
static unsigned char g_target[1024 + 64];

static void Copies(void) {
  for (size_t i = 0; i < sizeof g_source; i++) g_source[i] = (unsigned char)Next();
  for (unsigned round = 0; round < 200; round++) {
    /* The largest reach is 31 + 999 = 1030 bytes, inside the 1088 of both buffers. */
    size_t from = Next() % 32, to = Next() % 32, n = Next() % 1000;
    memset(g_target, 0xa5, sizeof g_target);
    if (round & 1)
      CopyWords(g_target + to, g_source + from, n);
    else
      memcpy(g_target + to, g_source + from, n);
    /* Hashes the whole buffer, fill included, so a byte written outside the copied range changes
       the result too. */
    Mix(g_target, sizeof g_target);
  }
  Print("copies", &g_hash, 1);
}

static void Lengths(void) {
  static char text[600];
  for (unsigned round = 0; round < 300; round++) {
    size_t start = Next() % 40, len = Next() % 500;
    /* Yields 1 to 255, never 0, so the terminator stored next is the only zero in the buffer. It
       lands at 39 + 499 = 538 at most. */
    for (size_t i = 0; i < sizeof text; i++) text[i] = (char)(1 + Next() % 255);
    text[start + len] = 0;
    size_t mine = LengthWords(text + start), theirs = strlen(text + start);
    if (mine != len || theirs != len) {
      uint64_t wrong[3] = {len, mine, theirs};
      Print("strlen mismatch", wrong, 3);
      exit(1);
    }
    MixValue(mine);
  }
  Print("lengths", &g_hash, 1);
}

static void Sorts(void) {
  static int numbers[700];
  static struct Record records[300];
  for (size_t i = 0; i < 700; i++) numbers[i] = (int)(Next() % 2000) - 1000;
  SortGeneric(numbers, 700, sizeof numbers[0], CompareInt);
  for (size_t i = 1; i < 700; i++)
    if (numbers[i - 1] > numbers[i]) exit(2);
  Mix(numbers, sizeof numbers);
  for (size_t i = 0; i < 300; i++) {
    records[i].key = Next() % 50;
    records[i].tag = (uint16_t)i;
    records[i].bias = (signed char)(Next() % 200 - 100);
  }
  qsort(records, 300, sizeof records[0], CompareRecord);
  for (size_t i = 0; i < 300; i++) {
    MixValue(records[i].key);
    /* Widens through a signed type, so a bias of -1 mixes in as eight 0xff bytes and a load
       without sign extension shows. */
    MixValue((uint64_t)(int64_t)records[i].bias);
  }
  for (size_t i = 0; i < 700; i++) numbers[i] = (int)(Next() % 100);
  qsort(numbers, 700, sizeof numbers[0], CompareInt);
  Mix(numbers, sizeof numbers);
  Print("sorts", &g_hash, 1);
}

static volatile int g_lock;
static volatile uint64_t g_counter;

static void Atomics(void) {
  for (unsigned i = 0; i < 1000; i++) {
    /* The exchange returns the old value, and 0 means that the lock was free. Nothing else takes
       it here, so the loop body is not entered. */
    while (__atomic_exchange_n(&g_lock, 1, __ATOMIC_ACQUIRE)) {
    }
    g_counter += i;
    __atomic_store_n(&g_lock, 0, __ATOMIC_RELEASE);
    __atomic_fetch_add(&g_counter, 3, __ATOMIC_SEQ_CST);
  }
  /* The counter is 499500 + 3000 = 502500 by now, so the comparison with 5 fails: swapped is 0 and
     expected receives the counter's value. */
  uint64_t expected = 5;
  int swapped = __atomic_compare_exchange_n(&g_counter, &expected, 7, 0, __ATOMIC_SEQ_CST,
                                            __ATOMIC_SEQ_CST);
  uint64_t results[3] = {g_counter, (uint64_t)swapped, expected};
  Print("atomics", results, 3);
}

static unsigned char g_zero_area[8192] __attribute__((aligned(4096)));

static void ZeroBlocks(void) {
  uint64_t dczid;
  __asm__ volatile("mrs %0, dczid_el0" : "=r"(dczid));
  /* The low four bits are the base-2 logarithm of the block size in 4-byte words: 4 gives 4 << 4 =
     64 bytes. */
  size_t block = (size_t)4 << (dczid & 15);
  memset(g_zero_area, 0x5a, sizeof g_zero_area);
  /* With 64-byte blocks this clears 32 of them, so 2048 zero bytes are counted below. The memory
     clobber tells the compiler that the array changes, since the instruction is given only an
     address. */
  for (size_t off = 1024; off < 1024 + 2048; off += block)
    __asm__ volatile("dc zva, %0" : : "r"(g_zero_area + off) : "memory");
  size_t zeros = 0;
  for (size_t i = 0; i < sizeof g_zero_area; i++) zeros += g_zero_area[i] == 0;
  uint64_t count = zeros;
  Print("zeroed", &count, 1);
}

int main(void) {
  /* The order matters: the first three tests share the generator state and the running hash. */
  Copies();
  Lengths();
  Sorts();
  Atomics();
  ZeroBlocks();
  return 0;
}
