/* Messages of the test host, and ending the process by a signal. */
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "host.h"

static void report(const char* format, va_list ap) {
  char text[512] = "lift-run: ";
  size_t prefix = strlen(text);
  /* The size holds back one byte for the newline: after the 10-byte prefix at most 500 characters
     fit, so a truncated message still ends its line. */
  vsnprintf(text + prefix, sizeof text - prefix - 1, format, ap);
  size_t n = strlen(text);
  text[n++] = '\n';
  (void)!write(2, text, n);
}

void host_fail(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  report(format, ap);
  va_end(ap);
  _exit(HOST_FAILURE);
}

void host_signal(int sig, const char* format, ...) {
  if (format) {
    va_list ap;
    va_start(ap, format);
    report(format, ap);
    va_end(ap);
  }
  /* A handler or a blocked mask would keep raise from ending the process, so both are undone
     first. */
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, NULL);
  raise(sig);
  /* Reached only if the signal's default action does not terminate. */
  _exit(128 + sig);
}
