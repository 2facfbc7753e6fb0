/* Link fixture that calls a function no module defines. */

extern int missing_function(int);

int module_main(void) { return missing_function(1); }
