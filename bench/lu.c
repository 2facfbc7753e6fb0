/* Floating point: LU decomposition with partial pivoting of a dense
   double-precision matrix (Doolittle, row by row elimination), then the
   forward and back substitution for one right-hand side; repeated with
   the matrix changing between rounds. */
#include <string.h>

#include "bench.h"

#define N 160

/* matrix keeps the input across rounds. decompose works on the copy in lu, which ends up holding
   both factors: U on and above the diagonal, the multipliers of L below it, with L's diagonal of
   ones implied. */
static double matrix[N][N], lu[N][N], rhs[N], x[N];
static int pivot[N];

static double unit(uint64_t* state) {
  /* The top 53 bits over 2^53 give a fraction in [0, 1), exact in a double; the result lies in
     [-0.5, 0.5). */
  return (double)(int64_t)(bench_random(state) >> 11) / 9007199254740992.0 - 0.5;
}

/* Returns 0 for a singular matrix. */
__attribute__((noinline)) static int decompose(void) {
  memcpy(lu, matrix, sizeof lu);
  for (int k = 0; k < N; k++) {
    int best = k;
    double largest = __builtin_fabs(lu[k][k]);
    for (int i = k + 1; i < N; i++) {
      double v = __builtin_fabs(lu[i][k]);
      if (v > largest) {
        largest = v;
        best = i;
      }
    }
    if (largest == 0.0) return 0;
    pivot[k] = best;
    if (best != k) {
      double row[N];
      /* Whole rows change places, including the multipliers already stored left of column k, so
         solve can apply every exchange before it substitutes. */
      memcpy(row, lu[k], sizeof row);
      memcpy(lu[k], lu[best], sizeof row);
      memcpy(lu[best], row, sizeof row);
    }
    double inverse = 1.0 / lu[k][k];
    for (int i = k + 1; i < N; i++) {
      double factor = lu[i][k] * inverse;
      lu[i][k] = factor;
      for (int j = k + 1; j < N; j++) lu[i][j] -= factor * lu[k][j];
    }
  }
  return 1;
}

__attribute__((noinline)) static void solve(void) {
  memcpy(x, rhs, sizeof x);
  /* pivot[k] is the row exchanged with row k at step k, not a finished permutation, so the
     exchanges must be replayed in the same ascending order. */
  for (int k = 0; k < N; k++) {
    double t = x[k];
    x[k] = x[pivot[k]];
    x[pivot[k]] = t;
  }
  /* No division here, since L has ones on its diagonal. */
  for (int i = 0; i < N; i++)
    for (int j = 0; j < i; j++) x[i] -= lu[i][j] * x[j];
  for (int i = N - 1; i >= 0; i--) {
    for (int j = i + 1; j < N; j++) x[i] -= lu[i][j] * x[j];
    x[i] /= lu[i][i];
  }
}

int main(int argc, char** argv) {
  long rounds = bench_size(argc, argv, 200, 1L << 30);
  uint64_t state = 0x3c6ef372fe94f82bULL, sum = 0;
  for (int i = 0; i < N; i++) {
    rhs[i] = unit(&state);
    for (int j = 0; j < N; j++) matrix[i][j] = unit(&state) + (i == j ? 2.0 : 0.0);
  }
  for (long r = 0; r < rounds; r++) {
    if (!decompose()) {
      printf("singular\n");
      return 1;
    }
    solve();
    for (int i = 0; i < N; i += 5) {
      uint64_t bits;
      memcpy(&bits, &x[i], 8);
      sum = bench_mix(sum, bits);
    }
    /* The change stays for later rounds: r = 200 adds to row 40, column 1400 % 160 = 120. */
    matrix[r % N][(r * 7) % N] += 0.25;
  }
  printf("lu %ld %016llx\n", rounds, (unsigned long long)sum);
  return 0;
}
