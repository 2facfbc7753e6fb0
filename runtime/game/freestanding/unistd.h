/* The game module calls no POSIX function; this header exists because the
 * generated runtime source includes it. */
#ifndef ZR_UNISTD_H
#define ZR_UNISTD_H

#include <stddef.h>

#endif
