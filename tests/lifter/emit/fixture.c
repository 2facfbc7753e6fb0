/* A module with the shapes the emitter writes: calls and tail calls, a
 * dense switch (a jump table), function pointers, floating point, and a
 * word for a switchable mod to replace (mod_target's add of 5). */
extern int host_log(const char* text);

static int add(int a, int b) { return a + b; }
static int sub(int a, int b) { return a - b; }
static int mul(int a, int b) { return a * b; }

int (*const operations[])(int, int) = {add, sub, mul};

__attribute__((noinline)) int sink0(int v) { return v * 3; }
__attribute__((noinline)) int sink1(int v) { return v * 5 + 1; }

__attribute__((noinline)) int classify(unsigned op, int x) {
  switch (op) {
    case 0: return sink0(x + 1);
    case 1: return sink1(x * 2) ^ 1;
    case 2: return sink0(x * 3) ^ 2;
    case 3: return sink1(x + 22);
    case 4: return sink0(x * 5) ^ 4;
    case 5: return sink1(x * 6) ^ 5;
    case 6: return sink0(x + 43);
    case 7: return sink1(x * 8) ^ 7;
    case 8: return sink0(x * 9) ^ 8;
    default: return -1;
  }
}

__attribute__((noinline)) int mod_target(int x) { return x + 5; }

__attribute__((noinline)) double scale(double x, double y) { return x * y + 0.5; }

int apply(unsigned op, int a, int b) {
  host_log("apply");
  return operations[op % 3](a, b) + classify(op, b) + mod_target(a) + (int)scale(a, b);
}

int forward(unsigned op) { return classify(op + 1, 2); }
