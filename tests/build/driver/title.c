/* The test title: a small program whose main ends with an exit code that
 * depends on a loop, a table and a call, so a build of it lifts several
 * functions. */
static int squares[8];

__attribute__((noinline)) static int fill(int n) {
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        squares[i] = i * i;
        sum += squares[i];
    }
    return sum;
}

int module_main(void) { return fill(8) % 50; }
