/* The test host that runs a lifted AArch64 Linux program: guest memory, the
 * system calls, and the runtime hooks of the generated code. */
#pragma once
#include <stdint.h>

#include "zr_funcs.h"

/* Exit code of the host's own failures, apart from the program's codes. */
#define HOST_FAILURE 125

/* Guest memory: regions mapped at guest addresses, served to the generated
 * code in the mode it was lifted for (direct window or page table). */
void guest_memory_start(void);
/* Maps [guest, guest + size), page-rounded, readable and writable and
 * zero-filled. Regions must not overlap. */
void guest_map(uint64_t guest, uint64_t size);
/* As guest_map, with the region's first bytes mapped privately from the
 * open file `fd` at page-aligned `offset` (up to the file's `file_size`). */
void guest_map_file(uint64_t guest, uint64_t size, int fd, uint64_t offset, uint64_t file_size);
/* Sets the pages of [guest, guest + size) to the permission bits (2 write;
 * guest code is never executed from guest memory). */
void guest_protect(uint64_t guest, uint64_t size, unsigned perm);
/* The host address of [address, address + size) when it lies in one mapped
 * region (and may be written, when asked), else null. */
void* guest_span(uint64_t address, uint64_t size, int write);
const DudoriHostMem* guest_bridge(void);

/* The system call at c->pc - 4. */
void host_system_call(GuestContext* c);

/* Reports a failure of the host itself and exits with HOST_FAILURE. */
__attribute__((noreturn, format(printf, 1, 2))) void host_fail(const char* format, ...);
/* Reports what the program did (unless `format` is null) and ends the
 * process by the signal, as the real CPU and kernel would. */
__attribute__((noreturn, format(printf, 2, 3))) void host_signal(int signal, const char* format, ...);
