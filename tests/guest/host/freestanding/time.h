/* Freestanding time declarations for lifted C (see string.h here). */
#pragma once

typedef long clock_t;
#define CLOCKS_PER_SEC 1000000l
clock_t clock(void);
