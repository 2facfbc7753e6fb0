/* Test C library for AArch64 guests: the system calls it makes. */
#pragma once
#include <stddef.h>

typedef long ssize_t;
typedef int pid_t;

ssize_t write(int fd, const void* buffer, size_t count);
__attribute__((noreturn)) void _exit(int status);
pid_t getpid(void);
int kill(pid_t pid, int signal);
