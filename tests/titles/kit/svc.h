/* Supervisor-call wrappers of a test title: "svc #n" with the arguments in
 * x0-x7 and the results in x0 (result code) and x1, x2 as the console's
 * kernel returns them. */
#pragma once
#include <stddef.h>
#include <stdint.h>

/* Issues the console's supervisor calls from C through one macro that loads x0 to x5, traps, and
   gathers x0 to x2 in this struct. The wrappers fix the call number and put each argument in the
   register the kernel reads it from; a zero marks a register the call takes no input from, so it
   must stay to keep later arguments in place. Wrappers whose callers need x1 or x2 return the
   whole struct, and most others only the result code or value in x0. Nothing is stored or retried
   here: checking x0 is up to the caller. */
typedef struct SvcResult {
  uint64_t x0, x1, x2;
} SvcResult;

/* The number is pasted as text into the instruction, so it must be a literal, not a variable. The
   register variables pin each value to its register, and "+r" makes all six both input and output,
   since the kernel may overwrite them. The clobber list covers x6 to x18, and "memory" makes the
   compiler store pending writes, such as a handle array, before the trap and reload afterwards.
   Arguments should stay plain values: a function call in one could overwrite registers already
   loaded. */
#define TITLE_SVC(number, a0, a1, a2, a3, a4, a5)                                                   \
  ({                                                                                                \
    register uint64_t r0 __asm__("x0") = (uint64_t)(a0);                                            \
    register uint64_t r1 __asm__("x1") = (uint64_t)(a1);                                            \
    register uint64_t r2 __asm__("x2") = (uint64_t)(a2);                                            \
    register uint64_t r3 __asm__("x3") = (uint64_t)(a3);                                            \
    register uint64_t r4 __asm__("x4") = (uint64_t)(a4);                                            \
    register uint64_t r5 __asm__("x5") = (uint64_t)(a5);                                            \
    __asm__ volatile("svc #" #number                                                                \
                     : "+r"(r0), "+r"(r1), "+r"(r2), "+r"(r3), "+r"(r4), "+r"(r5)                   \
                     :                                                                              \
                     : "x6", "x7", "x8", "x9", "x10", "x11", "x12", "x13", "x14", "x15", "x16",     \
                       "x17", "x18", "memory", "cc");                                               \
    (SvcResult){r0, r1, r2};                                                                        \
  })

#define TITLE_CURRENT_THREAD 0xFFFF8000u

/* x1: the heap's base. */
static inline SvcResult svc_set_heap_size(uint64_t size) { return TITLE_SVC(0x01, 0, size, 0, 0, 0, 0); }
/* Like the other wrappers that return uint32_t, this keeps the low 32 bits of x0, where the result
   code is; 0 means success. */
static inline uint32_t svc_set_memory_permission(uint64_t address, uint64_t size, uint32_t permissions) {
  return TITLE_SVC(0x02, address, size, permissions, 0, 0, 0).x0;
}
static inline uint32_t svc_map_memory(uint64_t destination, uint64_t source, uint64_t size) {
  return TITLE_SVC(0x04, destination, source, size, 0, 0, 0).x0;
}
/* Takes the same destination, source and size as the svc_map_memory call it undoes. */
static inline uint32_t svc_unmap_memory(uint64_t destination, uint64_t source, uint64_t size) {
  return TITLE_SVC(0x05, destination, source, size, 0, 0, 0).x0;
}
/* Writes the 40-byte memory record at info. */
static inline uint32_t svc_query_memory(void* info, uint64_t address) {
  /* The address goes in x2, so x1 is passed as 0. What the kernel returns in x1 is dropped; the
     caller gets the record through info, which must have room for all 40 bytes. */
  return TITLE_SVC(0x06, info, 0, address, 0, 0, 0).x0;
}
__attribute__((noreturn)) static inline void svc_exit_process(void) {
  TITLE_SVC(0x07, 0, 0, 0, 0, 0, 0);
  /* The kernel does not come back from this call. Saying so lets the function be noreturn without
     a loop after the trap; execution reaching this point would be undefined. */
  __builtin_unreachable();
}
/* x1: the new thread's handle. */
static inline SvcResult svc_create_thread(void (*entry)(uint64_t), uint64_t arg, void* stack_top, int priority,
                                          int core) {
  /* Inputs start at x1 because x0 only carries the result back. stack_top is the high end of the
     stack, which grows down. The int arguments are sign-extended by the macro's cast, so a
     negative core stays negative. The thread does not run until svc_start_thread is given the
     handle from x1. */
  return TITLE_SVC(0x08, 0, entry, arg, stack_top, priority, core);
}
static inline uint32_t svc_start_thread(uint32_t handle) { return TITLE_SVC(0x09, handle, 0, 0, 0, 0, 0).x0; }
__attribute__((noreturn)) static inline void svc_exit_thread(void) {
  TITLE_SVC(0x0A, 0, 0, 0, 0, 0, 0);
  __builtin_unreachable();
}
/* The time is in nanoseconds: 1000000 sleeps for about one millisecond. There is no result to
   return. */
static inline void svc_sleep_thread(int64_t ns) { TITLE_SVC(0x0B, ns, 0, 0, 0, 0, 0); }
/* x1: the priority. */
static inline SvcResult svc_get_thread_priority(uint32_t handle) { return TITLE_SVC(0x0C, 0, handle, 0, 0, 0, 0); }
static inline uint32_t svc_set_thread_priority(uint32_t handle, int priority) {
  return TITLE_SVC(0x0D, handle, priority, 0, 0, 0, 0).x0;
}
/* x1: the core, x2: the mask. */
static inline SvcResult svc_get_thread_core_mask(uint32_t handle) { return TITLE_SVC(0x0E, 0, 0, handle, 0, 0, 0); }
static inline uint32_t svc_set_thread_core_mask(uint32_t handle, int core, uint64_t mask) {
  return TITLE_SVC(0x0F, handle, core, mask, 0, 0, 0).x0;
}
/* x0 holds the core number itself, not a result code, so there is no error to check. */
static inline uint64_t svc_get_current_processor_number(void) { return TITLE_SVC(0x10, 0, 0, 0, 0, 0, 0).x0; }
static inline uint32_t svc_signal_event(uint32_t handle) { return TITLE_SVC(0x11, handle, 0, 0, 0, 0, 0).x0; }
static inline uint32_t svc_clear_event(uint32_t handle) { return TITLE_SVC(0x12, handle, 0, 0, 0, 0, 0).x0; }
static inline uint32_t svc_close_handle(uint32_t handle) { return TITLE_SVC(0x16, handle, 0, 0, 0, 0, 0).x0; }
static inline uint32_t svc_reset_signal(uint32_t handle) { return TITLE_SVC(0x17, handle, 0, 0, 0, 0, 0).x0; }
/* x1: the index of the signalled handle. */
static inline SvcResult svc_wait_synchronization(const uint32_t* handles, uint64_t count, int64_t timeout) {
  /* The timeout is in nanoseconds, so 10000000000 waits up to ten seconds, and a negative one
     waits without limit. Check x0 first: x1 names a handle only when the wait succeeded, not after
     a timeout. */
  return TITLE_SVC(0x18, 0, handles, count, timeout, 0, 0);
}
static inline uint32_t svc_cancel_synchronization(uint32_t handle) { return TITLE_SVC(0x19, handle, 0, 0, 0, 0, 0).x0; }
static inline uint32_t svc_arbitrate_lock(uint32_t owner, uint32_t* mutex, uint32_t tag) {
  return TITLE_SVC(0x1A, owner, mutex, tag, 0, 0, 0).x0;
}
static inline uint32_t svc_arbitrate_unlock(uint32_t* mutex) { return TITLE_SVC(0x1B, mutex, 0, 0, 0, 0, 0).x0; }
/* The kernel releases the mutex and starts the wait as one step, so a signal sent between the two
   cannot be lost. The caller must hold the mutex, with tag being its own thread handle. */
static inline uint32_t svc_wait_process_wide_key_atomic(uint32_t* mutex, uint32_t* condition, uint32_t tag,
                                                        int64_t timeout) {
  return TITLE_SVC(0x1C, mutex, condition, tag, timeout, 0, 0).x0;
}
static inline uint32_t svc_signal_process_wide_key(uint32_t* condition, int count) {
  return TITLE_SVC(0x1D, condition, count, 0, 0, 0, 0).x0;
}
/* The full 64-bit tick count comes back in x0, so it must not be cut to 32 bits like a result
   code. */
static inline uint64_t svc_get_system_tick(void) { return TITLE_SVC(0x1E, 0, 0, 0, 0, 0, 0).x0; }
static inline SvcResult svc_get_process_id(void) { return TITLE_SVC(0x24, TITLE_CURRENT_THREAD, 0, 0, 0, 0, 0); }
static inline SvcResult svc_get_thread_id(uint32_t handle) { return TITLE_SVC(0x25, 0, handle, 0, 0, 0, 0); }
static inline uint32_t svc_break(uint64_t reason, uint64_t info, uint64_t size) {
  return TITLE_SVC(0x26, reason, info, size, 0, 0, 0).x0;
}
static inline uint32_t svc_output_debug_string(const char* text, size_t length) {
  return TITLE_SVC(0x27, text, length, 0, 0, 0, 0).x0;
}
/* x0 is unused on input; the kernel reads the id from x1, the handle from x2 and the sub-id from
   x3. The value asked for comes back in x1, valid when x0 is 0. */
static inline SvcResult svc_get_info(uint64_t id, uint32_t handle, uint64_t sub_id) {
  return TITLE_SVC(0x29, 0, id, handle, sub_id, 0, 0);
}
static inline uint32_t svc_map_physical_memory(uint64_t address, uint64_t size) {
  return TITLE_SVC(0x2C, address, size, 0, 0, 0, 0).x0;
}
static inline uint32_t svc_unmap_physical_memory(uint64_t address, uint64_t size) {
  return TITLE_SVC(0x2D, address, size, 0, 0, 0, 0).x0;
}
static inline uint32_t svc_set_thread_activity(uint32_t handle, uint32_t activity) {
  return TITLE_SVC(0x32, handle, activity, 0, 0, 0, 0).x0;
}
/* Types: 0 wait if less than, 1 decrement and wait if less than, 2 wait if equal. */
static inline uint32_t svc_wait_for_address(volatile int32_t* address, uint32_t type, int32_t value, int64_t timeout) {
  /* The cast to uint32_t keeps the upper half of x2 clear: -1 is passed as 0xFFFFFFFF, not as
     sixty-four set bits. The timeout keeps its sign, since a negative one has a meaning of its
     own. */
  return TITLE_SVC(0x34, address, type, (uint32_t)value, timeout, 0, 0).x0;
}
/* Types: 0 signal, 1 increment if equal, 2 modify by the waiting count if equal. */
static inline uint32_t svc_signal_to_address(volatile int32_t* address, uint32_t type, int32_t value, int count) {
  return TITLE_SVC(0x35, address, type, (uint32_t)value, (uint32_t)count, 0, 0).x0;
}
/* x1 and x2: the event's handle. */
static inline SvcResult svc_create_event(void) { return TITLE_SVC(0x45, 0, 0, 0, 0, 0, 0); }
