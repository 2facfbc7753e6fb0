/* malloc over a static arena: first fit from a free list, then the
 * untouched rest of the arena. Blocks are 16-byte aligned. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

enum { kArenaSize = 8 << 20, kAlign = 16 };

typedef struct Block {
  size_t size;         /* bytes after the header */
  struct Block* next;  /* next free block, while free */
} Block;

static unsigned char g_arena[kArenaSize] __attribute__((aligned(kAlign)));
static size_t g_used;
static Block* g_free;

void* malloc(size_t size) {
  if (size > kArenaSize) return 0;
  size = (size + kAlign - 1) & ~(size_t)(kAlign - 1);
  for (Block** link = &g_free; *link; link = &(*link)->next) {
    Block* b = *link;
    if (b->size < size) continue;
    if (b->size >= size + 2 * sizeof(Block)) {  /* split off the rest */
      Block* rest = (Block*)((unsigned char*)(b + 1) + size);
      rest->size = b->size - size - sizeof(Block);
      rest->next = b->next;
      b->size = size;
      *link = rest;
    } else {
      *link = b->next;
    }
    return b + 1;
  }
  if (kArenaSize - g_used < sizeof(Block) + size) return 0;
  Block* b = (Block*)(g_arena + g_used);
  g_used += sizeof(Block) + size;
  b->size = size;
  return b + 1;
}

void free(void* p) {
  if (!p) return;
  Block* b = (Block*)p - 1;
  b->next = g_free;
  g_free = b;
}

void* calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return 0;
  void* p = malloc(count * size);
  if (p) memset(p, 0, count * size);
  return p;
}

void* realloc(void* p, size_t size) {
  if (!p) return malloc(size);
  Block* b = (Block*)p - 1;
  if (b->size >= size) return p;
  void* q = malloc(size);
  if (!q) return 0;
  memcpy(q, p, b->size);
  free(p);
  return q;
}
