/* The system calls the library makes. */
#include <errno.h>
#include <unistd.h>

#include "syscall.h"

/* Wraps the raw system calls, with write and kill reporting failure through errno. */
int errno;

/* The kernel returns errors as -1 to -4095: -9 sets errno to 9 and yields -1. */
static long Result(long value) {
  if (value < 0 && value > -4096) {
    errno = (int)-value;
    return -1;
  }
  return value;
}

ssize_t write(int fd, const void* buffer, size_t count) {
  return Result(guest_syscall3(kSysWrite, fd, (long)buffer, (long)count));
}

void _exit(int status) {
  for (;;) guest_syscall3(kSysExitGroup, status, 0, 0);
}

pid_t getpid(void) { return (pid_t)guest_syscall3(kSysGetpid, 0, 0, 0); }

int kill(pid_t pid, int signal) { return (int)Result(guest_syscall3(kSysKill, pid, signal, 0)); }
