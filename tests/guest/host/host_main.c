/* The test host's entry: maps the lifted image and a Linux start-up stack
 * into guest memory and runs the program's entry function; and the runtime
 * hooks that the generated code calls.
 *
 * Environment: LIFT_RUN_IMAGE (the lift's image.bin), LIFT_RUN_BASE (the
 * guest address of image offset 0, hexadecimal). Arguments: the guest's
 * argv, its program name first. */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host.h"
/* after host.h, which defines RtFunc */
#include "hle/func_index.h"

_Thread_local uint64_t rt_trace_pc;

/* The main thread's stack, well below 4 GiB and away from both image bases
 * that lift-run uses (0x400000 for fixed programs, 0x8000000 otherwise). */
#define STACK_TOP 0x40000000ULL
#define STACK_SIZE (8ULL << 20)

/* Where the entry function "returns" to: nothing is mapped there. */
#define ENTRY_RETURN 0ULL

enum { kAtNull = 0, kAtPagesz = 6, kAtRandom = 25 };

/* The runtime's own page index, so that an indirect branch here costs what
 * it costs a game. Built before the program runs. */
static RtFuncIndex g_functions;

static void index_functions(void) {
  const uint64_t pages = rt_func_index_pages(rt_funcs, rt_func_count, rt_image_size);
  uint32_t* first = malloc((pages + 1) * sizeof *first);
  if (!first) host_fail("no memory for the function index of %llu pages", (unsigned long long)pages);
  rt_func_index_fill(first, pages, rt_funcs, rt_func_count);
  g_functions = (RtFuncIndex){rt_funcs, pages, first};
}

static int in_code(uint64_t offset) {
  for (unsigned long i = 0; i < rt_segment_count; ++i)
    if ((rt_segments[i].perm & 4) && offset >= rt_segments[i].offset &&
        offset - rt_segments[i].offset < rt_segments[i].size)
      return 1;
  return 0;
}

void rt_jump(GuestContext* c, uint64_t target) {
  uint64_t offset = target - g_module_base;
  const RtFunc* f = rt_func_index_find(&g_functions, offset);
  if (f) {
    f->fn(c);
    return;
  }
  if (in_code(offset))
    host_fail("jump to 0x%llx (image offset 0x%llx): no lifted function starts there (last traced position 0x%llx)",
              (unsigned long long)target, (unsigned long long)offset, (unsigned long long)rt_trace_pc);
  host_signal(SIGSEGV, "jump to 0x%llx, outside the program's code (last traced position 0x%llx)",
              (unsigned long long)target, (unsigned long long)rt_trace_pc);
}

/* Every lifted function's table entry may stay in a site's slot: the test
 * host overrides none. */
void rt_jump_slot(GuestContext* c, uint64_t target, const RtFunc** slot) {
  const RtFunc* f = rt_func_index_find(&g_functions, target - g_module_base);
  if (!f) {
    rt_jump(c, target);
    return;
  }
  __atomic_store_n(slot, f, __ATOMIC_RELAXED);
  f->fn(c);
}

void rt_svc(GuestContext* c, uint32_t imm) {
  if (imm != 0)
    host_fail("svc #0x%x at image offset 0x%llx: Linux system calls use svc #0", imm,
              (unsigned long long)(c->pc - 4 - g_module_base));
  host_system_call(c);
}

void rt_break(GuestContext* c, uint32_t imm, uint64_t pc) {
  (void)c;
  unsigned long long offset = pc - g_module_base;
  if (imm == 0xFFFFu)
    host_signal(SIGILL, "the function before image offset 0x%llx runs on into bytes that were not lifted", offset);
  if (imm == 0xDEFEu) host_signal(SIGILL, "trap instruction at image offset 0x%llx", offset);
  host_signal(SIGTRAP, "brk #0x%x at image offset 0x%llx", imm, offset);
}

static uint64_t parse_hex(const char* name) {
  const char* text = getenv(name);
  char* end = NULL;
  uint64_t value = text ? strtoull(text, &end, 16) : 0;
  if (!text || end == text || *end) host_fail("%s must hold a hexadecimal address", name);
  return value;
}

/* The lift's image file, open, once its size is checked. */
static int open_image(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) host_fail("cannot open %s: %s", path, strerror(errno));
  struct stat st;
  if (fstat(fd, &st) != 0) host_fail("cannot read %s: %s", path, strerror(errno));
  if ((uint64_t)st.st_size != rt_image_size)
    host_fail("%s does not hold the 0x%llx bytes of the lifted image", path, (unsigned long long)rt_image_size);
  return fd;
}

#define PAGE_OF(a) ((a) >> 12)

/* Permission bits of a guest page: those of every segment touching it. */
static unsigned page_permission(uint64_t page) {
  unsigned perm = 0;
  for (unsigned long i = 0; i < rt_segment_count; ++i) {
    uint64_t start = g_module_base + rt_segments[i].offset, size = rt_segments[i].size;
    if (size != 0 && page >= PAGE_OF(start) && page <= PAGE_OF(start + size - 1)) perm |= rt_segments[i].perm;
  }
  return perm;
}

/* Maps the segments' pages (merging pages that two segments share) from the
 * image file, image offset 0 at g_module_base, and then sets each page's
 * permission. The pages are the file's, copied only when written, so the
 * zero-filled parts of a large image cost nothing until they are touched. */
static void map_image(int fd) {
  uint64_t first = 0, last = 0;  /* the run of pages being collected */
  int open_run = 0;
  for (unsigned long i = 0; i <= rt_segment_count; ++i) {
    const RtSegment* s = i < rt_segment_count ? &rt_segments[i] : NULL;
    if (s && s->size == 0) continue;
    uint64_t start = s ? PAGE_OF(g_module_base + s->offset) : 0;
    uint64_t end = s ? PAGE_OF(g_module_base + s->offset + s->size - 1) : 0;
    if (open_run && s && start <= last) {  /* segments are in ascending order */
      if (end > last) last = end;
      continue;
    }
    if (open_run) guest_map_file(first << 12, (last - first + 1) << 12, fd, (first << 12) - g_module_base, rt_image_size);
    first = start, last = end, open_run = s != NULL;
  }
  /* One mprotect per run of pages with the same permission. */
  for (unsigned long i = 0; i < rt_segment_count; ++i) {
    const RtSegment* s = &rt_segments[i];
    if (s->size == 0) continue;
    uint64_t page = PAGE_OF(g_module_base + s->offset), end = PAGE_OF(g_module_base + s->offset + s->size - 1);
    while (page <= end) {
      unsigned perm = page_permission(page);
      uint64_t run = page + 1;
      while (run <= end && page_permission(run) == perm) ++run;
      guest_protect(page << 12, (run - page) << 12, perm);
      page = run;
    }
  }
}

static uint64_t push(uint64_t* sp, const void* bytes, size_t n) {
  *sp -= n;
  memcpy(guest_span(*sp, n, 1), bytes, n);
  return *sp;
}

/* The stack as the kernel leaves it: argc, argv, an empty environment and
 * the auxiliary vector, the strings above them. */
static uint64_t build_stack(int argc, char** argv) {
  guest_map(STACK_TOP - STACK_SIZE, STACK_SIZE);
  uint64_t sp = STACK_TOP;
  uint64_t* pointers = calloc((size_t)argc + 1, sizeof *pointers);
  for (int i = argc - 1; i >= 0; --i) pointers[i] = push(&sp, argv[i], strlen(argv[i]) + 1);
  static const unsigned char kRandom[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint64_t random = push(&sp, kRandom, sizeof kRandom);
  uint64_t auxv[] = {kAtPagesz, 4096, kAtRandom, random, kAtNull, 0};
  size_t words = 1 + (size_t)argc + 1 + 1 + sizeof auxv / 8;
  sp = (sp - words * 8) & ~15ULL;
  uint64_t* top = guest_span(sp, words * 8, 1);
  size_t k = 0;
  top[k++] = (uint64_t)argc;
  for (int i = 0; i < argc; ++i) top[k++] = pointers[i];
  top[k++] = 0;
  top[k++] = 0;
  memcpy(top + k, auxv, sizeof auxv);
  free(pointers);
  return sp;
}

static void* run_program(void* context) {
  GuestContext* c = context;
  c->x[30] = ENTRY_RETURN;
  rt_jump(c, g_module_base + rt_entry);
  /* A return that no frame expected unwinds to here: go on at c->pc. */
  while (c->pc != ENTRY_RETURN) rt_jump(c, c->pc);
  host_signal(SIGSEGV, "the program's entry function returned");
}

int main(int argc, char** argv) {
  struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (argc < 2) host_fail("usage: %s <guest program name> [arguments]", argv[0]);
  g_module_base = parse_hex("LIFT_RUN_BASE");
  if (g_module_base & 0xfff) host_fail("LIFT_RUN_BASE must be a multiple of the 4 KiB page");
  /* The lifted code takes the image's addresses to lie low in the window. */
  if (g_module_base >= (1ULL << 38)) host_fail("LIFT_RUN_BASE must lie below 0x4000000000");
  const char* image_path = getenv("LIFT_RUN_IMAGE");
  if (!image_path) host_fail("LIFT_RUN_IMAGE must name the lift's image.bin");
  int image = open_image(image_path);
  index_functions();
  guest_memory_start();
  map_image(image);
  close(image);
  GuestContext* c = calloc(1, sizeof *c);
  c->host_mem = guest_bridge();
  c->pending_svc = ~0ULL;
  c->x[31] = build_stack(argc - 1, argv + 1);
  /* Lifted frames are larger than the guest's: a big host stack. */
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1ULL << 30);
  pthread_t thread;
  if (pthread_create(&thread, &attr, run_program, c) != 0) host_fail("cannot start the guest thread");
  pthread_join(thread, NULL);
  return HOST_FAILURE;
}
