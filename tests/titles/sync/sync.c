/* Threads, memory and waiting seen from a title; the case is chosen at
 * build time:
 * CASE_EDGES       the edge cases of the thread, memory and arbitration
 *                  calls, one "name 0x..." line each
 * CASE_HEAP_LIMIT  SetHeapSize above the heap region (a fatal stop)
 * CASE_MUTEX       THREADS threads x COUNT increments under one mutex
 * CASE_CONDVAR     a producer hands COUNT items to a consumer through a
 *                  16-slot ring under a mutex and two condition variables
 * CASE_ADDRESS     WaitForAddress and SignalToAddress in all their forms,
 *                  then COUNT round trips between two threads over one word
 * CASE_TIMEOUTS    timeouts of the three timed waits and cancellation
 *                  before and during a wait
 * Stress cases log "... ok" lines with their counts and return 0 when all
 * is right. */
#include "guest_sync.h"
#include "title.h"

#ifndef COUNT
#define COUNT 100000
#endif
#ifndef THREADS
#define THREADS 8
#endif
#define STACK_SIZE 0x8000
#define FOREVER (-1LL)
#define MS 1000000LL

static uint8_t g_stacks[THREADS][STACK_SIZE] __attribute__((aligned(16)));
static uint32_t g_handles[THREADS];
static int g_done[THREADS];

static void logx(const char* what, uint64_t value) { title_log("%s 0x%llx", what, (unsigned long long)value); }

static uint32_t create(void (*entry)(uint64_t), uint64_t index, int priority, int core) {
  SvcResult created = svc_create_thread(entry, index, g_stacks[index] + STACK_SIZE, priority, core);
  if (created.x0 != 0) title_log("create failed: 0x%llx", (unsigned long long)created.x0);
  g_handles[index] = (uint32_t)created.x1;
  return (uint32_t)created.x1;
}

static uint32_t start(void (*entry)(uint64_t), uint64_t index) {
  uint32_t handle = create(entry, index, 44, 0);
  uint32_t started = svc_start_thread(handle);
  if (started != 0) title_log("start failed: 0x%x", started);
  return handle;
}

/* Waits for a thread's exit: an exited thread is signalled. */
static void join(uint32_t handle) {
  SvcResult r = svc_wait_synchronization(&handle, 1, FOREVER);
  if (r.x0 != 0) title_log("join failed: 0x%llx", (unsigned long long)r.x0);
}

static void finish(uint64_t index) {
  __atomic_store_n(&g_done[index], 1, __ATOMIC_RELEASE);
  svc_exit_thread();
}

#if defined(CASE_EDGES)
static uint32_t g_mutex;
static uint32_t g_seen[2];

/* Locks the contended mutex, notes the word it finds when it owns it. */
static void locker(uint64_t index) {
  mutex_lock(&g_mutex, g_handles[index]);
  g_seen[index] = load32(&g_mutex);
  mutex_unlock(&g_mutex, g_handles[index]);
  finish(index);
}

static void idle(uint64_t index) { finish(index); }

typedef struct {
  uint64_t base, size;
  uint32_t kind, attributes, permissions, ipc, device, padding;
} MemoryInfo;

static void log_query(const char* what, uint64_t address) {
  MemoryInfo info;
  svc_query_memory(&info, address);
  const uint32_t* words = (const uint32_t*)&info;
  title_log("%s %08x%08x %08x%08x %08x %08x %08x %08x %08x %08x", what, words[1], words[0], words[3], words[2],
            words[4], words[5], words[6], words[7], words[8], words[9]);
}

static void thread_edges(void) {
  logx("create priority 64", svc_create_thread(idle, 0, g_stacks[0] + STACK_SIZE, 64, 0).x0);
  uint32_t first = create(idle, 0, 44, 2);
  logx("first handle", first);
  logx("first id", svc_get_thread_id(first).x1);
  logx("core mask", svc_get_thread_core_mask(first).x2);
  logx("start", svc_start_thread(first));
  logx("start again", svc_start_thread(first));
  join(first);
  logx("exited handle still valid", svc_get_thread_id(first).x0);
  logx("main priority", svc_get_thread_priority(TITLE_CURRENT_THREAD).x1);
  logx("set priority", svc_set_thread_priority(TITLE_CURRENT_THREAD, 44));
  logx("processor", svc_get_current_processor_number());
  logx("activity", svc_set_thread_activity(TITLE_CURRENT_THREAD, 1));
  svc_sleep_thread(0);
  svc_sleep_thread(-1);
  logx("bad handle", svc_get_thread_priority(0x7777).x0);
}

static void mutex_edges(void) {
  /* Main owns the mutex; two equal threads queue on it in turn. */
  uint32_t self = title_main_thread;
  mutex_lock(&g_mutex, self);
  start(locker, 0);
  svc_sleep_thread(50 * MS);
  start(locker, 1);
  svc_sleep_thread(50 * MS);
  logx("contended word", load32(&g_mutex));
  logx("lock on a changed word", svc_arbitrate_lock(0x1234, &g_mutex, self));
  mutex_unlock(&g_mutex, self);
  join(g_handles[0]);
  join(g_handles[1]);
  logx("first waiter saw", g_seen[0] == (g_handles[0] | MUTEX_WAITERS));
  logx("second waiter saw", g_seen[1] == g_handles[1]);
  logx("mutex at the end", load32(&g_mutex));
}

static uint8_t g_source[0x4000] __attribute__((aligned(0x1000)));

static void memory_edges(void) {
  SvcResult heap = svc_set_heap_size(0x200000000ull);
  logx("heap 8 GiB", heap.x0);
  logx("heap base", heap.x1);
  logx("heap 0", svc_set_heap_size(0).x0);
  logx("heap again", svc_set_heap_size(0x400000).x0);
  const uint64_t alias = 0x4000000000ull;
  for (int i = 0; i < 0x3000; ++i) g_source[i] = (uint8_t)i;
  logx("map 0x2001 bytes", svc_map_memory(alias, (uint64_t)g_source, 0x2001));
  logx("map", svc_map_memory(alias, (uint64_t)g_source, 0x3000));
  log_query("source while mapped", (uint64_t)g_source);
  ((uint8_t*)alias)[5] = 0xEE;
  logx("unmap", svc_unmap_memory(alias, (uint64_t)g_source, 0x3000));
  log_query("source after unmap", (uint64_t)g_source);
  logx("contents back", g_source[5] == 0xEE && g_source[0x2fff] == (uint8_t)0x2fff);
  log_query("gap", alias);
  log_query("beyond", 0x8000000000ull);
  const uint64_t physical = 0x1000000000ull;
  uint64_t used7 = svc_get_info(7, 0, 0).x1, used22 = svc_get_info(22, 0, 0).x1;
  logx("map physical half", svc_map_physical_memory(physical + 0x10000, 0x10000));
  logx("map physical whole", svc_map_physical_memory(physical, 0x20000));
  logx("info 7 grew by", svc_get_info(7, 0, 0).x1 - used7);
  logx("info 22 grew by", svc_get_info(22, 0, 0).x1 - used22);
  logx("unmap physical", svc_unmap_physical_memory(physical, 0x20000));
  logx("info 22 back", svc_get_info(22, 0, 0).x1 - used22);
  logx("unmap physical below", svc_unmap_physical_memory(0x0FFFFFF000ull, 0x2000));
}
#endif

#if defined(CASE_MUTEX)
static uint32_t g_mutex;
static volatile uint64_t g_counter;

static void incrementer(uint64_t index) {
  uint32_t tag = g_handles[index];
  for (int i = 0; i < COUNT; ++i) {
    mutex_lock(&g_mutex, tag);
    g_counter = g_counter + 1;
    mutex_unlock(&g_mutex, tag);
  }
  finish(index);
}
#endif

#if defined(CASE_CONDVAR)
#define SLOTS 16
static uint32_t g_mutex, g_not_empty, g_not_full;
static uint32_t g_ring[SLOTS];
static uint32_t g_head, g_tail; /* taken, put */
static uint32_t g_out_of_order;
static uint64_t g_sum;

static void producer(uint64_t index) {
  uint32_t tag = g_handles[index];
  for (uint32_t item = 1; item <= COUNT; ++item) {
    mutex_lock(&g_mutex, tag);
    while (g_tail - g_head == SLOTS) cond_wait(&g_not_full, &g_mutex, tag, FOREVER);
    g_ring[g_tail % SLOTS] = item;
    g_tail++;
    svc_signal_process_wide_key(&g_not_empty, 1);
    mutex_unlock(&g_mutex, tag);
  }
  finish(index);
}

static void consumer(uint64_t index) {
  uint32_t tag = g_handles[index];
  for (uint32_t expected = 1; expected <= COUNT; ++expected) {
    mutex_lock(&g_mutex, tag);
    while (g_tail == g_head) cond_wait(&g_not_empty, &g_mutex, tag, FOREVER);
    uint32_t item = g_ring[g_head % SLOTS];
    g_head++;
    svc_signal_process_wide_key(&g_not_full, 1);
    mutex_unlock(&g_mutex, tag);
    if (item != expected) g_out_of_order++;
    g_sum += item;
  }
  finish(index);
}
#endif

#if defined(CASE_ADDRESS)
static volatile int32_t g_word;
static volatile int32_t g_results[4];

static volatile int32_t g_about_to_wait;

static void wait_equal(uint64_t index) {
  __atomic_add_fetch(&g_about_to_wait, 1, __ATOMIC_RELEASE);
  g_results[index] = (int32_t)svc_wait_for_address(&g_word, 2, 5, FOREVER);
  finish(index);
}

static void wait_decrement(uint64_t index) {
  g_results[index] = (int32_t)svc_wait_for_address(&g_word, 1, 1, FOREVER);
  finish(index);
}

static void wait_less(uint64_t index) {
  g_results[index] = (int32_t)svc_wait_for_address(&g_word, 0, 10, FOREVER);
  finish(index);
}

/* Takes turns over the word: thread `parity` moves it from 2i + parity to
 * the next value and wakes the other. */
static void turns(uint64_t parity) {
  for (int32_t i = 0; i < COUNT; ++i) {
    int32_t mine = 2 * i + (int32_t)parity;
    int32_t seen;
    while ((seen = __atomic_load_n(&g_word, __ATOMIC_ACQUIRE)) != mine) svc_wait_for_address(&g_word, 2, seen, FOREVER);
    if (svc_signal_to_address(&g_word, 1, mine, 1) != 0) g_results[parity]++;
  }
  finish(parity);
}

/* The waiters cannot be seen from here: give those that are on their way
 * time to block. */
static void settle(void) { svc_sleep_thread(100 * MS); }
#endif

#if defined(CASE_TIMEOUTS)
static uint32_t g_event;
static uint32_t g_mutex, g_condition;
static volatile int32_t g_word;
static uint32_t g_results[3];

static void cancelled_before(uint64_t index) {
  g_results[0] = (uint32_t)svc_wait_synchronization(&g_event, 1, FOREVER).x0;
  finish(index);
}

static void cancelled_during(uint64_t index) {
  g_results[1] = (uint32_t)svc_wait_synchronization(&g_event, 0, FOREVER).x0;
  g_results[2] = svc_wait_for_address(&g_word, 2, 0, FOREVER);
  finish(index);
}

/* Logs "timeout <what> <result> <overshoot us>": the least overshoot of
 * three tries (negative when a wait ended early). */
static void timed(const char* what, int which) {
  uint32_t result = 0;
  int64_t best = INT64_MAX;
  for (int attempt = 0; attempt < 3; ++attempt) {
    uint64_t start = now_us();
    if (which == 0) result = (uint32_t)svc_wait_synchronization(&g_event, 1, 50 * MS).x0;
    if (which == 1) result = svc_wait_for_address(&g_word, 2, 0, 50 * MS);
    if (which == 2) {
      mutex_lock(&g_mutex, title_main_thread);
      result = svc_wait_process_wide_key_atomic(&g_mutex, &g_condition, title_main_thread, 50 * MS);
      if (result == 0xEA01) mutex_lock(&g_mutex, title_main_thread);
    }
    int64_t overshoot = (int64_t)(now_us() - start) - 50000;
    if (which == 2) mutex_unlock(&g_mutex, title_main_thread);
    if (overshoot < best) best = overshoot;
  }
  title_log("timeout %s 0x%x %lld", what, result, (long long)best);
}
#endif

int main(void) {
#if defined(CASE_EDGES)
  thread_edges();
  mutex_edges();
  memory_edges();
  return 0;
#elif defined(CASE_HEAP_LIMIT)
  logx("heap 8 GiB", svc_set_heap_size(0x200000000ull).x0);
  svc_set_heap_size(0x200001000ull);
#elif defined(CASE_MUTEX)
  for (int i = 0; i < THREADS; ++i) create(incrementer, (uint64_t)i, 44, i % 4);
  for (int i = 0; i < THREADS; ++i) svc_start_thread(g_handles[i]);
  for (int i = 0; i < THREADS; ++i) join(g_handles[i]);
  title_log("mutex: %llu of %llu increments", (unsigned long long)g_counter,
            (unsigned long long)THREADS * COUNT);
  return g_counter == (uint64_t)THREADS * COUNT ? 0 : 1;
#elif defined(CASE_CONDVAR)
  create(producer, 0, 44, 0);
  create(consumer, 1, 44, 1);
  svc_start_thread(g_handles[1]);
  svc_start_thread(g_handles[0]);
  join(g_handles[0]);
  join(g_handles[1]);
  uint64_t want = (uint64_t)COUNT * (COUNT + 1) / 2;
  title_log("condvar: %u items, %u out of order, sum %s", (unsigned)g_head, (unsigned)g_out_of_order,
            g_sum == want ? "right" : "wrong");
  return g_head == COUNT && g_out_of_order == 0 && g_sum == want ? 0 : 1;
#elif defined(CASE_ADDRESS)
  /* Errors first: unknown types and values that do not match. */
  g_word = 5;
  logx("wait type 3", svc_wait_for_address(&g_word, 3, 5, 0));
  logx("signal type 3", svc_signal_to_address(&g_word, 3, 5, 1));
  logx("wait equal, differs", svc_wait_for_address(&g_word, 2, 4, FOREVER));
  logx("wait less, not less", svc_wait_for_address(&g_word, 0, 5, FOREVER));
  logx("decrement, not less", svc_wait_for_address(&g_word, 1, 5, FOREVER));
  logx("word unchanged", (uint64_t)g_word);
  logx("decrement, timeout 0", svc_wait_for_address(&g_word, 1, 6, 0));
  logx("word decremented", (uint64_t)g_word);
  logx("increment, differs", svc_signal_to_address(&g_word, 1, 7, 1));
  /* Type 2 signals: three waiters, count 2, the word stays; then the last. */
  g_word = 5;
  for (int i = 0; i < 3; ++i) start(wait_equal, (uint64_t)i);
  while (__atomic_load_n(&g_about_to_wait, __ATOMIC_ACQUIRE) != 3) svc_sleep_thread(MS);
  settle();
  logx("modify, 3 waiters, count 2", svc_signal_to_address(&g_word, 2, 5, 2));
  logx("word after 3 waiters", (uint64_t)g_word);
  settle();
  logx("modify, 1 waiter, count 1", svc_signal_to_address(&g_word, 2, 5, 1));
  logx("word after 1 waiter", (uint64_t)g_word);
  for (int i = 0; i < 3; ++i) join(g_handles[i]);
  logx("equal waiters", (uint64_t)(g_results[0] | g_results[1] | g_results[2]));
  logx("modify, no waiters", svc_signal_to_address(&g_word, 2, 4, 0));
  logx("word with no waiters", (uint64_t)g_word);
  /* Type 1: a decrement that blocks, woken by an increment. */
  g_word = 0;
  start(wait_decrement, 3);
  settle();
  logx("word while decremented", (uint64_t)(uint32_t)g_word);
  logx("increment if equal", svc_signal_to_address(&g_word, 1, -1, 1));
  join(g_handles[3]);
  logx("decrement waiter", (uint64_t)g_results[3]);
  logx("word incremented", (uint64_t)g_word);
  /* Type 0 waiters woken all at once by a plain signal. */
  g_word = 3;
  start(wait_less, 0);
  start(wait_less, 1);
  settle();
  logx("signal all", svc_signal_to_address(&g_word, 0, 0, 0));
  join(g_handles[0]);
  join(g_handles[1]);
  logx("less waiters", (uint64_t)(g_results[0] | g_results[1]));
  /* Round trips over one word. */
  g_word = 0;
  g_results[0] = g_results[1] = 0;
  start(turns, 0);
  start(turns, 1);
  join(g_handles[0]);
  join(g_handles[1]);
  title_log("address: word %d after %d round trips, %d failed signals", (int)g_word, COUNT,
            (int)(g_results[0] + g_results[1]));
  return g_word == 2 * COUNT && g_results[0] + g_results[1] == 0 ? 0 : 1;
#elif defined(CASE_TIMEOUTS)
  g_event = (uint32_t)svc_create_event().x1;
  timed("wait-synchronization", 0);
  timed("wait-for-address", 1);
  timed("condition", 2);
  /* Cancelled before: the flag waits for the thread's first wait, which
   * ends at once although its event is signalled. */
  svc_signal_event(g_event);
  uint32_t before = create(cancelled_before, 0, 44, 0);
  logx("cancel", svc_cancel_synchronization(before));
  svc_start_thread(before);
  join(before);
  logx("cancelled before", g_results[0]);
  svc_clear_event(g_event);
  /* Cancelled during a wait for nothing, then during an address wait. */
  uint32_t during = start(cancelled_during, 1);
  svc_sleep_thread(50 * MS);
  svc_cancel_synchronization(during);
  svc_sleep_thread(50 * MS);
  svc_cancel_synchronization(during);
  join(during);
  logx("cancelled during wait", g_results[1]);
  logx("cancelled during address wait", g_results[2]);
  logx("cancel bad handle", svc_cancel_synchronization(0x7777));
  return 0;
#endif
  return 99;
}
