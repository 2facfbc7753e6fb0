/* The Linux AArch64 system calls that the test C library makes. Any other
 * call ends the run with an error that names it. */
#include <errno.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "host.h"

enum {
  kWrite = 64,
  kExit = 93,
  kExitGroup = 94,
  kKill = 129,
  kTgkill = 131,
  kGetpid = 172,
  kGettid = 178,
};

/* Names of calls a program is likely to try, for the error message. */
static const char* call_name(uint64_t number) {
  static const struct {
    unsigned number;
    const char* name;
  } kNames[] = {
      {17, "getcwd"},        {29, "ioctl"},           {48, "faccessat"}, {56, "openat"},
      {57, "close"},         {62, "lseek"},           {63, "read"},      {65, "readv"},
      {66, "writev"},        {78, "readlinkat"},      {79, "newfstatat"}, {80, "fstat"},
      {96, "set_tid_address"}, {98, "futex"},         {99, "set_robust_list"}, {101, "nanosleep"},
      {113, "clock_gettime"}, {124, "sched_yield"},   {130, "tkill"},    {134, "rt_sigaction"},
      {135, "rt_sigprocmask"}, {160, "uname"},        {169, "gettimeofday"}, {174, "getuid"},
      {214, "brk"},          {215, "munmap"},         {220, "clone"},    {221, "execve"},
      {222, "mmap"},         {226, "mprotect"},       {261, "prlimit64"}, {278, "getrandom"},
      {293, "rseq"},
  };
  for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i)
    if (kNames[i].number == number) return kNames[i].name;
  return "unknown";
}

static int64_t do_write(uint64_t fd, uint64_t buffer, uint64_t count) {
  if (count == 0) return 0;
  void* p = guest_span(buffer, count, 0);
  if (!p) return -EFAULT;
  ssize_t n = write((int)fd, p, count);
  return n < 0 ? -errno : n;
}

/* kill and tgkill of the program itself end it by that signal. */
static int64_t signal_self(int64_t pid, uint64_t sig) {
  if (pid != getpid() && pid != 0) return -EPERM;
  if (sig >= 65) return -EINVAL;
  if (sig == 0) return 0;
  host_signal((int)sig, NULL);  /* the program's own doing: no message */
}

void host_system_call(GuestContext* c) {
  uint64_t number = c->x[8];
  uint64_t* x = c->x;
  int64_t result;
  switch (number) {
    case kWrite: result = do_write(x[0], x[1], x[2]); break;
    case kExit:
    case kExitGroup: _exit((int)x[0]);
    case kKill: result = signal_self((int64_t)x[0], x[1]); break;
    case kTgkill: result = signal_self((int64_t)x[0], x[2]); break;
    case kGetpid: result = getpid(); break;
    case kGettid: result = syscall(SYS_gettid); break;
    default:
      host_fail("the program made system call %llu (%s) at 0x%llx, which the test host does not implement",
                (unsigned long long)number, call_name(number), (unsigned long long)(c->pc - 4 - g_module_base));
  }
  x[0] = (uint64_t)result;
}
