/* A small interpreter-like module: a byte-code loop dispatching through a
   switch, operations reached only through a table of function pointers,
   functions reached only by tail calls, direct and mutual recursion, and a
   callback passed by address. One imported function gives the module a
   lazy-binding stub. Names of functions with a switch end in the switch's
   case count. */

extern int host_print(const char *text);

typedef int (*binary_op)(int, int);

static int op_add(int a, int b) { return a + b; }
static int op_sub(int a, int b) { return a - b; }
static int op_mul(int a, int b) { return a * b; }
static int op_and(int a, int b) { return a & b; }
static int op_or(int a, int b) { return a | b; }
static int op_xor(int a, int b) { return a ^ b; }

/* Reached only through this table: relative relocations. */
static binary_op const operations[] = {op_add, op_sub, op_mul, op_and, op_or, op_xor};

/* Reached only by a tail call from finish_even and finish_odd. */
__attribute__((noinline)) static int finish_common(int v, int w) {
  return (v * 31) ^ (w >> 3);
}
__attribute__((noinline)) static int finish_even(int v) { return finish_common(v, 2); }
__attribute__((noinline)) static int finish_odd(int v) { return finish_common(v + 1, 7); }

__attribute__((noinline)) int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

__attribute__((noinline)) int is_odd(unsigned n);
__attribute__((noinline)) int is_even(unsigned n) { return n == 0 ? 1 : is_odd(n - 1); }
__attribute__((noinline)) int is_odd(unsigned n) { return n == 0 ? 0 : is_even(n - 1); }

/* A callback whose only reference is its address passed as an argument. */
static int twice(int v) { return 2 * v; }
__attribute__((noinline)) int apply_each(int (*fn)(int), int *values, int count) {
  int sum = 0;
  for (int i = 0; i < count; ++i) sum += fn(values[i]);
  return sum;
}

/* The dispatch loop: a 16-case switch over an unsigned byte. */
__attribute__((noinline)) int run_16(const unsigned char *code, int length) {
  int stack[16];
  int sp = 0;
  for (int pc = 0; pc < length; ++pc) {
    unsigned char op = code[pc];
    switch (op) {
      case 0: stack[sp++ & 15] = code[++pc]; break;
      case 1: stack[sp++ & 15] = fib(code[++pc]); break;
      case 2: sp--; break;
      case 3: stack[(sp - 2) & 15] = operations[code[++pc] % 6](stack[(sp - 2) & 15], stack[(sp - 1) & 15]); sp--; break;
      case 4: stack[(sp - 1) & 15] = is_even(stack[(sp - 1) & 15]); break;
      case 5: stack[(sp - 1) & 15] = -stack[(sp - 1) & 15]; break;
      case 6: host_print("six"); break;
      case 7: stack[(sp - 1) & 15] <<= code[++pc] & 7; break;
      case 8: stack[(sp - 1) & 15] = apply_each(twice, stack, sp & 15); break;
      case 9: return stack[(sp - 1) & 15];
      case 10: stack[sp & 15] = stack[(sp - 1) & 15]; sp++; break;
      case 11: pc += code[pc + 1]; break;
      case 12: stack[(sp - 1) & 15] = finish_even(stack[(sp - 1) & 15]); break;
      case 13: stack[(sp - 1) & 15] = finish_odd(stack[(sp - 1) & 15]); break;
      case 14: stack[(sp - 1) & 15] ^= 0x5a5a; break;
      case 15: stack[(sp - 1) & 15] = stack[(sp - 1) & 15] / 3; break;
      default: return -1;
    }
  }
  return sp;
}

/* A switch whose cases all end in tail calls, over a signed 32-bit value. */
__attribute__((noinline)) int route_12(int kind, int v) {
  switch (kind - 40) {
    case 0: return finish_even(v);
    case 1: return finish_odd(v);
    case 2: return fib(v & 15);
    case 3: return is_even((unsigned)v);
    case 4: return is_odd((unsigned)v + 3);
    case 5: return operations[v & 3](v, 3);
    case 6: return host_print("route");
    case 7: return apply_each(twice, &v, 1);
    case 8: return finish_even(v * 5);
    case 9: return finish_odd(v ^ 9);
    case 10: return fib(v & 7) + 1;
    case 11: return is_odd((unsigned)v * 7);
    default: return 0;
  }
}

/* A recursive function with a switch over a signed 16-bit value. */
__attribute__((noinline)) int walk_7(short depth, int acc) {
  if (depth <= 0) return acc;
  switch (depth % 7) {
    case 0: return walk_7(depth - 1, acc + fib(depth & 7));
    case 1: return walk_7(depth - 2, acc ^ 0x77);
    case 2: return walk_7(depth - 1, acc * 3);
    case 3: return walk_7(depth - 3, is_even(acc));
    case 4: return walk_7(depth - 1, finish_odd(acc));
    case 5: return walk_7(depth - 2, acc - 11);
    case 6: return walk_7(depth - 1, route_12(40 + (acc & 7), acc));
    default: return acc;
  }
}

int module_main(void) {
  static const unsigned char code[] = {0, 7, 1, 9, 3, 2, 12, 10, 13, 8, 4, 5, 14, 15, 9};
  return run_16(code, sizeof code) + walk_7(20, 1) + route_12(45, 3);
}
