/* Link fixture, the provider (a subsdk): exports functions and data for
   the consumer. Its function pointer table gives relative relocations and
   its initialiser an init_array entry. */

int provider_counter = 40;

__attribute__((noinline)) int provider_add(int a, int b) { return a + b; }
__attribute__((noinline)) int provider_twice(int v) { return 2 * v; }

/* Also defined by the consumer: the consumer's own calls bind here. */
__attribute__((noinline)) int shared_hook(int v) { return v + 1000; }

static int negate(int v) { return -v; }
int (*const provider_ops[])(int) = {provider_twice, negate};

__attribute__((constructor)) static void provider_init(void) { provider_counter += 2; }

int module_main(void) { return provider_ops[1](provider_add(1, 2)) + shared_hook(0); }
