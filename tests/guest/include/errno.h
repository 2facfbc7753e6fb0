/* Test C library for AArch64 guests: the error number of a failed call. */
#pragma once
extern int errno;
#define EPERM 1
#define EBADF 9
#define ENOMEM 12
#define EFAULT 14
#define EINVAL 22
#define ERANGE 34
#define ENOSYS 38
