/* Link fixture standing first in the load order, as the console's run-time
   loader does: it exports nothing of its own (hidden visibility). */

int module_main(void) { return 0; }
