/* malloc, calloc, realloc and free: contents survive, freed blocks are
 * reused, and the arena runs out with NULL rather than a crash. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Fills blocks of 1 to 2332 bytes with their own index, then sums, frees and replaces the even
   ones while the odd ones stay allocated. Alignment, calloc, realloc and impossible sizes are
   checked on that used heap. */
int main(void) {
  char* blocks[64];
  for (int i = 0; i < 64; ++i) {
    blocks[i] = malloc((size_t)(i * 37 + 1));
    memset(blocks[i], i, (size_t)(i * 37 + 1));
  }
  unsigned long sum = 0;
  for (int i = 0; i < 64; i += 2) {
    for (int k = 0; k < i * 37 + 1; ++k) sum += (unsigned char)blocks[i][k];
    free(blocks[i]);
  }
  printf("sum %lu\n", sum);
  for (int i = 0; i < 64; i += 2) {
    blocks[i] = malloc(16);
    strcpy(blocks[i], "again");
  }
  int aligned = 1;
  for (int i = 0; i < 64; ++i) aligned &= ((unsigned long)blocks[i] % 16) == 0;
  /* Block 63 was not freed, so its first byte must still be 63. */
  printf("aligned %d, odd block %d, even block %s\n", aligned, blocks[63][0], blocks[10]);
  int* zeros = calloc(100, sizeof(int));
  int all_zero = 1;
  for (int i = 0; i < 100; ++i) all_zero &= zeros[i] == 0;
  printf("calloc zero %d\n", all_zero);
  char* grown = malloc(4);
  strcpy(grown, "abc");
  grown = realloc(grown, 1000);
  strcat(grown, "def");
  printf("realloc %s\n", grown);
  printf("huge %d\n", malloc((size_t)1 << 40) == NULL);
  /* 2^62 times 16 wraps to 0 in 64 bits, so calloc must detect the overflow itself. */
  printf("overflow %d\n", calloc((size_t)1 << 62, 16) == NULL);
  free(grown);
  free(zeros);
  return 0;
}
