/* Patch fixture: code to patch, a read-only string, and data beside
   relocated words (GOT entries, a pointer to a weak import, jump slots). */

extern int imported(int) __attribute__((weak));

const char greeting[] = "hello, patch";
int counter = 7;
int (*hook)(int) = imported;

__attribute__((noinline)) int answer(void) { return 42; }

int module_main(void) { return answer() + counter + hook(greeting[0]); }
