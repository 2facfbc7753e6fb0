/* Supervisor-call wrappers of a test title: "svc #n" with the arguments in
 * x0-x7 and the results in x0 (result code) and x1, x2 as the console's
 * kernel returns them. */
#pragma once
#include <stddef.h>
#include <stdint.h>

typedef struct SvcResult {
  uint64_t x0, x1, x2;
} SvcResult;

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

__attribute__((noreturn)) static inline void svc_exit_process(void) {
  TITLE_SVC(0x07, 0, 0, 0, 0, 0, 0);
  __builtin_unreachable();
}
/* x1: the new thread's handle. */
static inline SvcResult svc_create_thread(void (*entry)(uint64_t), uint64_t arg, void* stack_top, int priority,
                                          int core) {
  return TITLE_SVC(0x08, 0, entry, arg, stack_top, priority, core);
}
static inline uint32_t svc_start_thread(uint32_t handle) { return TITLE_SVC(0x09, handle, 0, 0, 0, 0, 0).x0; }
__attribute__((noreturn)) static inline void svc_exit_thread(void) {
  TITLE_SVC(0x0A, 0, 0, 0, 0, 0, 0);
  __builtin_unreachable();
}
static inline void svc_sleep_thread(int64_t ns) { TITLE_SVC(0x0B, ns, 0, 0, 0, 0, 0); }
static inline uint32_t svc_signal_event(uint32_t handle) { return TITLE_SVC(0x11, handle, 0, 0, 0, 0, 0).x0; }
static inline uint32_t svc_clear_event(uint32_t handle) { return TITLE_SVC(0x12, handle, 0, 0, 0, 0, 0).x0; }
static inline uint32_t svc_close_handle(uint32_t handle) { return TITLE_SVC(0x16, handle, 0, 0, 0, 0, 0).x0; }
static inline uint32_t svc_reset_signal(uint32_t handle) { return TITLE_SVC(0x17, handle, 0, 0, 0, 0, 0).x0; }
static inline uint64_t svc_get_system_tick(void) { return TITLE_SVC(0x1E, 0, 0, 0, 0, 0, 0).x0; }
static inline SvcResult svc_get_process_id(void) { return TITLE_SVC(0x24, TITLE_CURRENT_THREAD, 0, 0, 0, 0, 0); }
static inline SvcResult svc_get_thread_id(uint32_t handle) { return TITLE_SVC(0x25, 0, handle, 0, 0, 0, 0); }
static inline uint32_t svc_break(uint64_t reason, uint64_t info, uint64_t size) {
  return TITLE_SVC(0x26, reason, info, size, 0, 0, 0).x0;
}
static inline uint32_t svc_output_debug_string(const char* text, size_t length) {
  return TITLE_SVC(0x27, text, length, 0, 0, 0, 0).x0;
}
static inline SvcResult svc_get_info(uint64_t id, uint32_t handle, uint64_t sub_id) {
  return TITLE_SVC(0x29, 0, id, handle, sub_id, 0, 0);
}
/* x1 and x2: the event's handle. */
static inline SvcResult svc_create_event(void) { return TITLE_SVC(0x45, 0, 0, 0, 0, 0, 0); }
