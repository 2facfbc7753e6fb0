/* Link fixture, the consumer (the main module): calls the provider's
   functions through its PLT (jump slots), reads its data through the GOT
   (GLOB_DAT), keeps a pointer to one of them in data (ABS64), and defines
   shared_hook, which interposes the provider's own definition since the
   consumer comes first. A weak import that no module defines stays
   unresolved. */

extern int provider_add(int, int);
extern int provider_twice(int);
extern int provider_counter;
extern int optional_feature(int) __attribute__((weak));

__attribute__((noinline)) int shared_hook(int v) { return v - 1; }

int (*consumer_pointer)(int) = provider_twice;
static int local_value(int v) { return v * 3; }
int (*consumer_locals[])(int) = {local_value};

int consume(int v) {
  int extra = optional_feature ? optional_feature(v) : 0;
  return provider_add(v, provider_counter) + shared_hook(v) + consumer_pointer(v) +
         consumer_locals[0](v) + extra;
}

int module_main(void) { return consume(5); }
