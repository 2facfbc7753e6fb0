/* The console's user-space synchronisation, as the game's libraries do it:
 * a mutex word holds 0 or its owner's handle, with bit 30 set while others
 * wait; the kernel is called only under contention. Compare-and-swap is an
 * exclusive load/store pair. */
#pragma once
#include <stdint.h>

#include "kernel/svc.h"

#define MUTEX_WAITERS 0x40000000u

/* Stores desired when *word holds *expected; else *expected gets what it
 * held. */
static inline int cas32(volatile uint32_t* word, uint32_t* expected, uint32_t desired) {
  uint32_t seen, failed;
  __asm__ volatile(
      "1: ldaxr %w0, [%2]\n"
      "   cmp %w0, %w3\n"
      "   b.ne 2f\n"
      "   stlxr %w1, %w4, [%2]\n"
      "   cbnz %w1, 1b\n"
      "   b 3f\n"
      "2: clrex\n"
      "3:\n"
      : "=&r"(seen), "=&r"(failed)
      : "r"(word), "r"(*expected), "r"(desired)
      : "cc", "memory");
  if (seen == *expected) return 1;
  *expected = seen;
  return 0;
}

static inline uint32_t load32(volatile uint32_t* word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }

static inline void mutex_lock(uint32_t* mutex, uint32_t tag) {
  for (;;) {
    uint32_t seen = 0;
    if (cas32(mutex, &seen, tag)) return;
    if ((seen & MUTEX_WAITERS) == 0 && !cas32(mutex, &seen, seen | MUTEX_WAITERS)) continue;
    svc_arbitrate_lock(seen & ~MUTEX_WAITERS, mutex, tag);
    if ((load32(mutex) & ~MUTEX_WAITERS) == tag) return; /* handed over */
  }
}

static inline void mutex_unlock(uint32_t* mutex, uint32_t tag) {
  uint32_t expected = tag;
  if (!cas32(mutex, &expected, 0)) svc_arbitrate_unlock(mutex);
}

/* Waits on the condition with the mutex held; holds it again on return. */
static inline uint32_t cond_wait(uint32_t* condition, uint32_t* mutex, uint32_t tag, int64_t timeout) {
  uint32_t result = svc_wait_process_wide_key_atomic(mutex, condition, tag, timeout);
  if (result == 0xEA01) mutex_lock(mutex, tag);
  return result;
}

/* Microseconds on the 19.2 MHz system counter. */
static inline uint64_t now_us(void) { return svc_get_system_tick() * 10 / 192; }
