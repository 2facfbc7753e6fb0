/* The title's C start and the system calls of the test C library: output
 * goes to the runtime's log through the debug-string call. */
#include <stdarg.h>
#include <stdlib.h>
#include <stdio.h>
#include <unistd.h>

#include "title.h"

/* Applies the module's R_AARCH64_RELATIVE relocations for the address it
 * was loaded at; runs before anything reads a pointer from data. */
void title_relocate(uint8_t* base, const uint64_t* dynamic) {
  const uint64_t* rela = 0;
  uint64_t size = 0;
  for (; dynamic[0] != 0; dynamic += 2) {
    if (dynamic[0] == 7) rela = (const uint64_t*)(base + dynamic[1]); /* DT_RELA */
    if (dynamic[0] == 8) size = dynamic[1];                           /* DT_RELASZ */
  }
  for (uint64_t i = 0; rela != 0 && i < size / 24; ++i) {
    if ((uint32_t)rela[3 * i + 1] == 1027) /* R_AARCH64_RELATIVE */
      *(uint64_t*)(base + rela[3 * i]) = (uint64_t)base + rela[3 * i + 2];
  }
}

/* A bump allocator over a static arena: titles allocate little. */
static uint8_t g_arena[1 << 16] __attribute__((aligned(16)));
static size_t g_arena_used;

void* malloc(size_t size) {
  size = (size + 15) & ~(size_t)15;
  if (size > sizeof g_arena - g_arena_used) return 0;
  void* block = g_arena + g_arena_used;
  g_arena_used += size;
  return block;
}

void free(void* block) { (void)block; }

uint64_t title_entry_x0;
uint32_t title_main_thread;

int title_start(uint64_t x0, uint64_t x1) {
  title_entry_x0 = x0;
  title_main_thread = (uint32_t)x1;
  return main();
}

void title_log(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) n = 0;
  if (n >= (int)sizeof line) n = sizeof line - 1;
  svc_output_debug_string(line, (size_t)n);
}

ssize_t write(int fd, const void* buffer, size_t count) {
  (void)fd;
  svc_output_debug_string(buffer, count);
  return (ssize_t)count;
}

void _exit(int status) {
  (void)status;
  svc_exit_process();
}

pid_t getpid(void) { return (pid_t)svc_get_process_id().x1; }

int kill(pid_t pid, int signal) {
  (void)pid;
  (void)signal;
  svc_break(0, 0, 0);
  return 0;
}
