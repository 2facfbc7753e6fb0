/* The image's segments as guest memory regions, seen through the checks of
 * the runtime's access path (every access through the callbacks); the case
 * is chosen at build time:
 * CASE_TEXT    a store into the code: stops naming "image .text"
 * CASE_DATA    stores into data and into const data go through (a module that
 *              relocates itself keeps its read-only segment writable, so
 *              that segment is "image data" too); exits with the sum read back
 * (The fixture game of tests/runtime/hle shows "image rodata".) */
#include "title.h"

static const uint32_t constant = 5;
static uint32_t variable = 5;

int main(void) {
#if defined(CASE_TEXT)
  *(volatile uint32_t*)(uintptr_t)&main = 0xd503201f; /* nop */
#elif defined(CASE_DATA)
  *(volatile uint32_t*)&variable = 7;
  *(volatile uint32_t*)(uintptr_t)&constant = 6;
  return *(volatile uint32_t*)&variable + *(volatile const uint32_t*)&constant;
#endif
  return 99;
}
