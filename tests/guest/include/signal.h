/* Test C library for AArch64 guests: signal numbers and raise. */
#pragma once
#define SIGABRT 6
#define SIGKILL 9
#define SIGSEGV 11
#define SIGTERM 15
int raise(int signal);
