/* Guest threads; the case is chosen at build time:
 * CASE_JUMPS      two threads each make 10^6 indirect calls; main waits for
 *                 both and returns 0 when both sums are right
 * CASE_DEEP_EXIT  a thread exits four lifted frames deep; main then
 *                 returns 7
 * CASE_MAIN_EXIT  the main thread exits itself (the process ends with 0) */
#include "title.h"

#define STACK_SIZE 0x10000
static uint8_t g_stacks[2][STACK_SIZE] __attribute__((aligned(16)));
static int g_done[2];
static uint64_t g_sums[2];

__attribute__((noinline)) uint64_t step(uint64_t value) { return value + 3; }
uint64_t (*volatile step_pointer)(uint64_t) = step;

static void wait_for(int* flag) {
  while (!__atomic_load_n(flag, __ATOMIC_ACQUIRE)) svc_sleep_thread(1000000);
}

static uint32_t start(void (*entry)(uint64_t), uint64_t arg) {
  SvcResult created = svc_create_thread(entry, arg, g_stacks[arg] + STACK_SIZE, 44, -2);
  if (created.x0 != 0) title_log("create failed: 0x%llx", (unsigned long long)created.x0);
  uint32_t started = svc_start_thread((uint32_t)created.x1);
  if (started != 0) title_log("start failed: 0x%x", started);
  return (uint32_t)created.x1;
}

void jumper(uint64_t index) {
  uint64_t sum = 0;
  for (int i = 0; i < 1000000; ++i) sum = step_pointer(sum);
  g_sums[index] = sum;
  __atomic_store_n(&g_done[index], 1, __ATOMIC_RELEASE);
  svc_exit_thread();
}

static volatile uint64_t g_depth_marks;

__attribute__((noinline)) static void frame4(void) {
  __atomic_store_n(&g_done[0], 1, __ATOMIC_RELEASE);
  svc_exit_thread();
}
__attribute__((noinline)) static void frame3(void) { frame4(); g_depth_marks += 3; }
__attribute__((noinline)) static void frame2(void) { frame3(); g_depth_marks += 2; }
__attribute__((noinline)) static void frame1(void) { frame2(); g_depth_marks += 1; }
void deep(uint64_t arg) {
  (void)arg;
  frame1();
  g_depth_marks += 100;
}

int main(void) {
#if defined(CASE_JUMPS)
  start(jumper, 0);
  start(jumper, 1);
  wait_for(&g_done[0]);
  wait_for(&g_done[1]);
  title_log("sums %llu %llu", (unsigned long long)g_sums[0], (unsigned long long)g_sums[1]);
  return g_sums[0] == 3000000 && g_sums[1] == 3000000 ? 0 : 1;
#elif defined(CASE_DEEP_EXIT)
  start(deep, 0);
  wait_for(&g_done[0]);
  svc_sleep_thread(100000000); /* the exit's log line comes first */
  title_log("the thread is gone, marks %llu", (unsigned long long)g_depth_marks);
  return 7;
#elif defined(CASE_MAIN_EXIT)
  svc_exit_thread();
#endif
  return 99;
}
