/* Processor time for the game module (defined in libc.c). */
#ifndef ZR_TIME_H
#define ZR_TIME_H

typedef long clock_t;
#define CLOCKS_PER_SEC 1000000L

clock_t clock(void);

#endif
