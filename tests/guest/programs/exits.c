/* How a program ends, chosen by its first argument: return, exit with
 * atexit handlers, abort, or a failed assertion. */
#include <assert.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* C11's assert.h names the compile-time assertion too. */
static_assert(sizeof(int) == 4, "an int of four bytes");

static void first(void) { puts("first handler"); }
static void second(void) { puts("second handler"); }

int main(int argc, char** argv) {
  const char* how = argc > 1 ? argv[1] : "return";
  printf("%d arguments, ending by %s\n", argc, how);
  atexit(first);
  atexit(second);
  if (strcmp(how, "exit") == 0) exit(5);
  if (strcmp(how, "abort") == 0) abort();
  if (strcmp(how, "assert") == 0) assert(argc == 1);
  return 9;
}
