/* Patch fixture: code to patch, a read-only string, and data that an
   imported function's GOT entry and a function pointer (relocations) sit
   beside. */

extern int imported(int);

const char greeting[] = "hello, patch";
int counter = 7;
int (*hook)(int) = imported;

__attribute__((noinline)) int answer(void) { return 42; }

int module_main(void) { return answer() + counter + hook(greeting[0]); }
