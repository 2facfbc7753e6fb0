/* What a test title's main can use besides the supervisor calls: the
 * entry registers, a line to the runtime's log, and the test C library
 * (string.h, stdio.h's snprintf). */
#pragma once
#include <stdint.h>

#include "svc.h"

/* x0 and x1 as the program was entered. */
extern uint64_t title_entry_x0;
extern uint32_t title_main_thread;

/* Formats one line and writes it with the debug-string call. */
void title_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

int main(void);
