/* The compressors' input: words of a list of sixteen, drawn by a linear
   congruential generator, now and then a digit between them; the same
   text on every build. */
#include <stdlib.h>

static unsigned generated_state = 12345;

static unsigned generated_next(void) {
    generated_state = generated_state * 1103515245u + 12345u;
    return generated_state >> 16;
}

/* `size` bytes of text from `words` (16 of them), in a block of malloc's. */
static char* generated_text(unsigned size, const char* const* words) {
    char* text = malloc(size);
    unsigned at = 0;
    while (at < size) {
        const char* w = words[generated_next() % 16];
        if (generated_next() % 7 == 0) {
            text[at++] = (char)('0' + generated_next() % 10);
            continue;
        }
        for (; *w && at < size; ++w) text[at++] = *w;
    }
    return text;
}
