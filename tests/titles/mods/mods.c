/* A title with a code mod built in: make_mod.py writes mod "M", whose two
 * writes make answer_a return 2 instead of 1 and answer_b 20 instead of 10.
 * The exit code is their sum: 11 with the mod off, 22 with it on, so it
 * shows which code the lifted program chose by the mod's switch byte. */
#include "title.h"

__attribute__((noipa)) int answer_a(void) { return 1; }
__attribute__((noipa)) int answer_b(void) { return 10; }

int main(void) { return answer_a() + answer_b(); }
