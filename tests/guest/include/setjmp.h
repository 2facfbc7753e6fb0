/* Test C library for AArch64 guests: non-local jumps. */
#pragma once

/* x19-x30, sp and d8-d15. */
typedef unsigned long jmp_buf[22];

int setjmp(jmp_buf env) __attribute__((returns_twice));
__attribute__((noreturn)) void longjmp(jmp_buf env, int value);
