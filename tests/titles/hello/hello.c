/* Writes a line through the debug-string call and returns 3 from main,
 * which ends the process through the exit return address. */
#include "title.h"

int main(void) {
  title_log("hello from the title (x0 %llu, main thread 0x%x)", (unsigned long long)title_entry_x0,
            title_main_thread);
  return 3;
}
