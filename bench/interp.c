/* A bytecode interpreter, as a game's scripting layer runs one: a stack
   machine with a few registers, a return stack and a switch over its
   opcodes in one loop, running a script of nested loops that calls a
   subroutine and folds a table of generated numbers into an accumulator. */
#include "bench.h"

enum {
  OP_END, OP_CONST, OP_GET, OP_SET, OP_LOAD, OP_ADD, OP_SUB, OP_MUL, OP_XOR, OP_AND, OP_SHL, OP_SHR,
  OP_DUP, OP_POP, OP_SWAP, OP_JUMP, OP_IF_ZERO, OP_IF_NOT_ZERO, OP_LESS, OP_CALL, OP_RETURN, OP_INC, OP_ROTATE
};

typedef struct {
  uint8_t op, reg;
  int16_t arg;
} Instruction;

#define TABLE_SIZE 256
static Instruction g_script[128];
static int g_length;
static uint32_t g_table[TABLE_SIZE];

/* Returns the index of the new instruction, which serves as a jump target or as the place to patch
   an argument later. */
static int emit(int op, int reg, int arg) {
  g_script[g_length] = (Instruction){(uint8_t)op, (uint8_t)reg, (int16_t)arg};
  return g_length++;
}

/* r0 rounds, r1 the inner index, r2 the accumulator, r3 the rounds asked for. */
static void assemble(void) {
  g_length = 0;
  emit(OP_CONST, 0, 0), emit(OP_SET, 0, 0);
  /* The loop labels are the indices of their first instructions. This one resets r1, so each outer
     pass walks the table from the start. */
  const int outer = emit(OP_CONST, 0, 0);
  emit(OP_SET, 1, 0);
  const int inner = emit(OP_GET, 2, 0);
  emit(OP_GET, 1, 0), emit(OP_LOAD, 0, 0);
  const int call = emit(OP_CALL, 0, 0);
  /* The stack holds r2 and the subroutine's result here. The new r2 is ((r2 ^ result) << 7 ^ r2 >>
     25) + r0, where the right shift uses r2 as it was before the XOR. */
  emit(OP_XOR, 0, 0), emit(OP_CONST, 0, 7), emit(OP_SHL, 0, 0);
  emit(OP_GET, 2, 0), emit(OP_CONST, 0, 25), emit(OP_SHR, 0, 0), emit(OP_XOR, 0, 0);
  emit(OP_GET, 0, 0), emit(OP_ADD, 0, 0), emit(OP_SET, 2, 0);
  emit(OP_INC, 1, 0), emit(OP_GET, 1, 0), emit(OP_CONST, 0, TABLE_SIZE), emit(OP_LESS, 0, 0);
  /* Both loops test after the body, so the inner one makes 256 passes and the outer one at least
     one. */
  emit(OP_IF_NOT_ZERO, 0, inner);
  emit(OP_INC, 0, 0), emit(OP_GET, 0, 0), emit(OP_GET, 3, 0), emit(OP_LESS, 0, 0);
  emit(OP_IF_NOT_ZERO, 0, outer);
  emit(OP_GET, 2, 0), emit(OP_END, 0, 0);
  /* The subroutine: (x * x * 5 + 11) with its low half kept, rotated. */
  const int subroutine = emit(OP_DUP, 0, 0);
  emit(OP_MUL, 0, 0), emit(OP_CONST, 0, 5), emit(OP_MUL, 0, 0), emit(OP_CONST, 0, 11), emit(OP_ADD, 0, 0);
  /* SWAP and POP discard the full value and keep the masked copy. For x = 3 that is 56, which the
     rotation by 5 turns into 1792. */
  emit(OP_DUP, 0, 0), emit(OP_CONST, 0, 0x7fff), emit(OP_AND, 0, 0), emit(OP_SWAP, 0, 0), emit(OP_POP, 0, 0);
  emit(OP_ROTATE, 0, 5), emit(OP_RETURN, 0, 0);
  /* The subroutine lies after its caller, so the call was emitted with a placeholder and gets its
     target now. */
  g_script[call].arg = (int16_t)subroutine;
}

static uint64_t run(uint32_t rounds) {
  /* sp is the next free slot, so the top of the stack is stack[sp - 1]. The two-operand opcodes
     lower sp first, leaving the right operand at stack[sp] and the result in place of the left
     one. */
  uint32_t stack[64], regs[4] = {0, 0, 0, rounds};
  int returns[8], sp = 0, rp = 0, pc = 0;
  uint64_t executed = 0;
  for (;;) {
    /* pc has moved on before the opcode runs, so OP_CALL saves the instruction after itself, and
       jump arguments are absolute indices. */
    const Instruction in = g_script[pc++];
    executed++;
    switch (in.op) {
      /* Mixing in the instruction count makes a wrong path show in the checksum even when the
         accumulator agrees. */
      case OP_END: return bench_mix(executed, stack[sp - 1]);
      case OP_CONST: stack[sp++] = (uint32_t)in.arg; break;
      case OP_GET: stack[sp++] = regs[in.reg & 3]; break;
      case OP_SET: regs[in.reg & 3] = stack[--sp]; break;
      case OP_LOAD: stack[sp - 1] = g_table[stack[sp - 1] % TABLE_SIZE]; break;
      case OP_ADD: sp--, stack[sp - 1] += stack[sp]; break;
      case OP_SUB: sp--, stack[sp - 1] -= stack[sp]; break;
      case OP_MUL: sp--, stack[sp - 1] *= stack[sp]; break;
      case OP_XOR: sp--, stack[sp - 1] ^= stack[sp]; break;
      case OP_AND: sp--, stack[sp - 1] &= stack[sp]; break;
      case OP_SHL: sp--, stack[sp - 1] <<= stack[sp] & 31; break;
      case OP_SHR: sp--, stack[sp - 1] >>= stack[sp] & 31; break;
      case OP_DUP: stack[sp] = stack[sp - 1], sp++; break;
      case OP_POP: sp--; break;
      case OP_SWAP: { uint32_t t = stack[sp - 1]; stack[sp - 1] = stack[sp - 2], stack[sp - 2] = t; } break;
      case OP_JUMP: pc = in.arg; break;
      case OP_IF_ZERO: if (!stack[--sp]) pc = in.arg; break;
      case OP_IF_NOT_ZERO: if (stack[--sp]) pc = in.arg; break;
      case OP_LESS: sp--, stack[sp - 1] = stack[sp - 1] < stack[sp]; break;
      case OP_CALL: returns[rp++] = pc, pc = in.arg; break;
      case OP_RETURN: pc = returns[--rp]; break;
      case OP_INC: regs[in.reg & 3]++; break;
      /* The argument must lie between 1 and 31 to keep both shifts below the word's width. */
      case OP_ROTATE: stack[sp - 1] = stack[sp - 1] << in.arg | stack[sp - 1] >> (32 - in.arg); break;
      default: return 0;
    }
  }
}

int main(int argc, char** argv) {
  const long rounds = bench_size(argc, argv, 30000, 1000000);
  uint64_t seed = 0x1234567887654321ULL;
  for (int i = 0; i < TABLE_SIZE; i++) g_table[i] = (uint32_t)bench_random(&seed) | 1;
  assemble();
  printf("interp %ld rounds: checksum %016llx\n", rounds, (unsigned long long)run((uint32_t)rounds));
  return 0;
}
