/* Merge sort through a comparator pointer: records sorted by pointer, top
   down with a scratch array, the order given by a comparison function that
   the sort calls for every step of a merge (an indirect call), as a
   library sort does. Three orders in turn: by key, by name then key, and
   by a mixed key; each result is checked and mixed into the checksum. */
#include "bench.h"

typedef struct {
  uint32_t key;
  uint32_t id;
  char name[8];
} Record;

typedef int (*Compare)(const Record*, const Record*);

static int by_key(const Record* a, const Record* b) {
  if (a->key != b->key) return a->key < b->key ? -1 : 1;
  return a->id < b->id ? -1 : a->id > b->id;
}

static int by_name(const Record* a, const Record* b) {
  for (int i = 0; i < 8; i++) {
    if (a->name[i] != b->name[i]) return (unsigned char)a->name[i] < (unsigned char)b->name[i] ? -1 : 1;
    if (a->name[i] == 0) break;
  }
  return by_key(a, b);
}

static int by_mixed(const Record* a, const Record* b) {
  uint32_t x = (a->key ^ (a->key >> 7)) * 0x9E3779B1u, y = (b->key ^ (b->key >> 7)) * 0x9E3779B1u;
  if (x != y) return x < y ? -1 : 1;
  return by_key(a, b);
}

static void merge_sort(const Record** items, const Record** scratch, long n, Compare compare) {
  if (n < 2) return;
  long half = n / 2;
  merge_sort(items, scratch, half, compare);
  merge_sort(items + half, scratch, n - half, compare);
  if (compare(items[half - 1], items[half]) <= 0) return;
  for (long i = 0; i < half; i++) scratch[i] = items[i];
  long i = 0, j = half, k = 0;
  while (i < half && j < n) items[k++] = compare(items[j], scratch[i]) < 0 ? items[j++] : scratch[i++];
  while (i < half) items[k++] = scratch[i++];
}

#define LARGEST 400000

static Record records[LARGEST];
static const Record* order[LARGEST];
static const Record* scratch[LARGEST / 2 + 1];

int main(int argc, char** argv) {
  long n = bench_size(argc, argv, 200000, LARGEST);
  uint64_t state = 0x5eed5;
  for (long i = 0; i < n; i++) {
    uint64_t r = bench_random(&state);
    records[i].key = (uint32_t)(r >> 40) % (uint32_t)(n / 4 + 1);
    records[i].id = (uint32_t)i;
    int length = 1 + (int)((r >> 8) % 7);
    for (int c = 0; c < 8; c++) records[i].name[c] = c < length ? (char)('a' + (r >> (4 * c)) % 6) : 0;
  }
  static const Compare orders[] = {by_key, by_name, by_mixed};
  uint64_t sum = 0;
  for (int round = 0; round < 6; round++) {
    Compare compare = orders[round % 3];
    for (long i = 0; i < n; i++) order[i] = &records[(i * 7919 + round) % n];
    merge_sort(order, scratch, n, compare);
    for (long i = 1; i < n; i++) {
      if (compare(order[i - 1], order[i]) > 0) {
        printf("not sorted at %ld in round %d\n", i, round);
        return 1;
      }
    }
    for (long i = 0; i < n; i += 97) sum = bench_mix(sum, order[i]->id);
  }
  printf("msort %ld %016llx\n", n, (unsigned long long)sum);
  return 0;
}
