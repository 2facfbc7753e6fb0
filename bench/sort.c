/* Integer sorting: quicksort (median of three, insertion sort for short
   ranges) and a bottom-up merge sort of the same random ints. */
#include <string.h>

#include "bench.h"

static void insertion_sort(int* a, long n) {
  for (long i = 1; i < n; i++) {
    int v = a[i];
    long j = i - 1;
    while (j >= 0 && a[j] > v) {
      a[j + 1] = a[j];
      j--;
    }
    a[j + 1] = v;
  }
}

static void swap(int* a, int* b) {
  int t = *a;
  *a = *b;
  *b = t;
}

static void quick_sort(int* a, long n) {
  while (n > 16) {
    long mid = n / 2;
    if (a[mid] < a[0]) swap(&a[mid], &a[0]);
    if (a[n - 1] < a[0]) swap(&a[n - 1], &a[0]);
    if (a[n - 1] < a[mid]) swap(&a[n - 1], &a[mid]);
    int pivot = a[mid];
    long i = 0, j = n - 1;
    for (;;) {
      while (a[i] < pivot) i++;
      while (a[j] > pivot) j--;
      if (i >= j) break;
      swap(&a[i], &a[j]);
      i++;
      j--;
    }
    /* Recurse into the smaller side, loop on the larger one. */
    if (j + 1 < n - j - 1) {
      quick_sort(a, j + 1);
      a += j + 1;
      n -= j + 1;
    } else {
      quick_sort(a + j + 1, n - j - 1);
      n = j + 1;
    }
  }
  insertion_sort(a, n);
}

static void merge_sort(int* a, int* scratch, long n) {
  int* from = a;
  int* to = scratch;
  for (long width = 1; width < n; width *= 2) {
    for (long lo = 0; lo < n; lo += 2 * width) {
      long mid = lo + width < n ? lo + width : n;
      long hi = lo + 2 * width < n ? lo + 2 * width : n;
      long i = lo, j = mid, k = lo;
      while (i < mid && j < hi) to[k++] = from[i] <= from[j] ? from[i++] : from[j++];
      while (i < mid) to[k++] = from[i++];
      while (j < hi) to[k++] = from[j++];
    }
    int* t = from;
    from = to;
    to = t;
  }
  if (from != a) memcpy(a, from, (size_t)n * sizeof(int));
}

static uint64_t checksum_sorted(const int* a, long n) {
  uint64_t sum = 0;
  for (long i = 0; i < n; i++) {
    if (i > 0 && a[i - 1] > a[i]) {
      printf("not sorted at %ld\n", i);
      exit(1);
    }
    if ((i & 1023) == 0) sum = bench_mix(sum, (uint32_t)a[i]);
  }
  return sum;
}

#define LARGEST 3000000

static int data[LARGEST], work[LARGEST], scratch[LARGEST];

int main(int argc, char** argv) {
  long n = bench_size(argc, argv, LARGEST, LARGEST);
  uint64_t state = 0x1234567;
  for (long i = 0; i < n; i++) data[i] = (int)(bench_random(&state) >> 33) - (1 << 30);

  memcpy(work, data, (size_t)n * sizeof(int));
  quick_sort(work, n);
  uint64_t quick = checksum_sorted(work, n);
  memcpy(work, data, (size_t)n * sizeof(int));
  merge_sort(work, scratch, n);
  uint64_t merge = checksum_sorted(work, n);
  if (quick != merge) {
    printf("quicksort and merge sort disagree\n");
    return 1;
  }
  printf("sort %ld %016llx\n", n, (unsigned long long)quick);
  return 0;
}
