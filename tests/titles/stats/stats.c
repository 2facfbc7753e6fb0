/* A title for the diagnostics of guest threads. Every thread names itself
 * the way the guest OS does (a pointer at TLS+0x1F8 to a structure holding
 * the name). "work" spins in busy_loop; "locker" blocks on a mutex that
 * main holds; main waits on an event with 100 ms time limits, then stops
 * work and ends. The case sets how long main waits:
 * CASE_SHORT  about 3.5 s, then exits with 0 (the locker is left blocked)
 * CASE_LONG   about 60 s, for the thread dumps (the test ends it) */
#include "title.h"

#define STACK_SIZE 0x10000
#define MUTEX_WAITERS 0x40000000u
#if defined(CASE_LONG)
#define WAITS 600
#else
#define WAITS 35
#endif

static uint8_t g_stacks[2][STACK_SIZE] __attribute__((aligned(16)));
/* The guest OS's thread structures: two bytes and a NUL before the name,
 * as a structure whose first fields happen to be printable would have. */
static uint8_t g_os_threads[3][512] __attribute__((aligned(16)));
static volatile int g_stop;
static volatile int g_work_done;
static volatile uint64_t g_sink;
uint32_t g_mutex __attribute__((aligned(4)));

static void name_thread(int index, const char* name) {
  uint64_t tls;
  __asm__ volatile("mrs %0, tpidrro_el0" : "=r"(tls));
  uint8_t* structure = g_os_threads[index];
  structure[0] = 'o';
  structure[1] = 's';
  for (int i = 0; name[i] != 0; ++i) structure[3 + i] = (uint8_t)name[i];
  *(uint64_t*)(tls + 0x1F8) = (uint64_t)structure;
}

__attribute__((noinline)) void busy_loop(void) {
  while (!g_stop) {
    for (int i = 0; i < 1000; ++i) g_sink += (uint64_t)i * 3;
  }
}

void work(uint64_t arg) {
  (void)arg;
  name_thread(1, "work");
  svc_get_system_tick(); /* the first call makes the thread's statistics record */
  busy_loop();
  g_work_done = 1;
  svc_exit_thread();
}

void locker(uint64_t arg) {
  name_thread(2, "locker");
  svc_arbitrate_lock(title_main_thread, &g_mutex, (uint32_t)arg);
  svc_exit_thread();
}

static uint32_t start(void (*entry)(uint64_t), int index, uint64_t arg) {
  SvcResult created = svc_create_thread(entry, arg, g_stacks[index] + STACK_SIZE, 44, -2);
  if (created.x0 != 0) title_log("create failed: 0x%llx", (unsigned long long)created.x0);
  svc_start_thread((uint32_t)created.x1);
  return (uint32_t)created.x1;
}

__attribute__((noinline)) static void wait_a_while(uint32_t event) {
  for (int i = 0; i < WAITS; ++i) svc_wait_synchronization(&event, 1, 100000000);
}

int main(void) {
  name_thread(0, "mainloop");
  g_mutex = title_main_thread | MUTEX_WAITERS; /* held by main, with a waiter to come */
  uint32_t event = (uint32_t)svc_create_event().x1;
  start(work, 0, 0);
  start(locker, 1, 0x77); /* its tag: any value other than main's handle */
  title_log("ready, mutex at 0x%llx", (unsigned long long)(uintptr_t)&g_mutex);
  wait_a_while(event);
  g_stop = 1;
  while (!g_work_done) svc_sleep_thread(1000000);
  title_log("done");
  return 0;
}
