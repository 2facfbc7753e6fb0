/* A small module: exported functions, a table of function pointers
   (relative relocations), a dense switch (a jump table) and calls into an
   imported function (a PLT stub and its jump slot). */

extern int host_log(const char *text);

static int add(int a, int b) { return a + b; }
static int sub(int a, int b) { return a - b; }
static int mul(int a, int b) { return a * b; }

int (*const operations[])(int, int) = {add, sub, mul};

__attribute__((noinline)) int classify(unsigned op) {
  switch (op) {
    case 0: return 11;
    case 1: return 23;
    case 2: return 37;
    case 3: return 41;
    case 4: return 53;
    case 5: return 67;
    case 6: return 71;
    default: return -1;
  }
}

int apply(unsigned op, int a, int b) {
  host_log("apply");
  return operations[op % 3](a, b) + classify(op);
}

int module_main(void) { return apply(1, 7, 5); }
