/* Paths through the jump and break hooks; the case is chosen at build time:
 * CASE_EXIT      jump to the process-exit address with x0 = 0x100000005
 * CASE_GAP       jump 4 bytes into a function
 * CASE_RODATA    jump into read-only data
 * CASE_BRK       a BRK instruction
 * CASE_CACHE     two functions 16 KiB apart (one jump-cache slot) called
 *                alternately through pointers; returns 0 when every result
 *                is right. */
#include "title.h"

__attribute__((noinline)) int gap_target(int value) { return value * 3 + 1; }

const uint32_t rodata_words[4] = {0xd503201f, 0xd503201f, 0xd503201f, 0xd65f03c0};

__attribute__((noinline, aligned(0x4000))) uint64_t slot_twin_a(uint64_t value) { return value + 1; }
__attribute__((noinline, aligned(0x4000))) uint64_t slot_twin_b(uint64_t value) { return value * 2; }

/* Read at run time so no address constant reaches the lifter's seeds. */
int (*volatile gap_pointer)(int) = gap_target;
const uint32_t* volatile rodata_pointer = rodata_words;
uint64_t (*volatile twin_a)(uint64_t) = slot_twin_a;
uint64_t (*volatile twin_b)(uint64_t) = slot_twin_b;

static void jump_to(uint64_t address, uint64_t x0) {
  register uint64_t r0 __asm__("x0") = x0;
  register uint64_t target __asm__("x16") = address;
  __asm__ volatile("br x16" : : "r"(r0), "r"(target) : "memory");
  __builtin_unreachable();
}

int main(void) {
#if defined(CASE_EXIT)
  jump_to(0xFFFFFFFFFFFFF000ull, 0x100000005ull);
#elif defined(CASE_GAP)
  int (*inside)(int) = (int (*)(int))((uintptr_t)gap_pointer + 4);
  return inside(2);
#elif defined(CASE_RODATA)
  jump_to((uintptr_t)rodata_pointer + 4, 0);
#elif defined(CASE_BRK)
  __builtin_trap();
#elif defined(CASE_CACHE)
  uint64_t a = 0, b = 1;
  for (int i = 0; i < 1000000; ++i) {
    a = twin_a(a);
    b = twin_b(b) & 0xffff;
  }
  title_log("twins: a %llu, b %llu", (unsigned long long)a, (unsigned long long)b);
  return a == 1000000 && b == 0 ? 0 : 1;
#endif
  return 99;
}
