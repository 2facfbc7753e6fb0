/* Shared by the AArch64 reference program (run under qemu-aarch64) and the
 * host checker that runs the lifter's texts: the forms under test, the
 * records passed between the two and the deterministic operand sets. */
#pragma once
#include <stdint.h>

/* How operands are drawn for a form. */
enum ExactFpKind {
  EXACTFP_ADD,     /* FADD, FSUB */
  EXACTFP_MUL,     /* FMUL, FNMUL */
  EXACTFP_FMA,     /* FMADD and its negations */
  EXACTFP_DIV,     /* FDIV */
  EXACTFP_SQRT,    /* FSQRT */
  EXACTFP_SELECT,  /* minimum, maximum, compares */
  EXACTFP_STEP,    /* FRECPS, FRSQRTS */
  EXACTFP_MOVE,    /* FMOV, FABS, FNEG */
  EXACTFP_IMM      /* FMOV immediate */
};

/* One instruction word with its destination vector register. */
typedef struct ExactFpWord {
  uint32_t word;
  uint32_t dest;
} ExactFpWord;

/* One form: its words are used in turn by consecutive operand sets. */
typedef struct ExactFpForm {
  const char* name;
  int is_double;
  int kind;
  unsigned first_word, word_count;
  int native; /* the lifted text has a native attempt */
} ExactFpForm;

extern const ExactFpForm exactfp_forms[];
extern const unsigned exactfp_form_count;
extern const ExactFpWord exactfp_words[];

/* Registers V0-V3 (low, high), FPSR and NZCV before the word (the input) or
 * after it (the output). FPCR is set per setting. */
typedef struct ExactFpState {
  uint64_t v[4][2];
  uint64_t fpsr, nzcv;
} ExactFpState;

/* The 16 FPCR settings: RMode (bits 22-23), FZ (24), DN (25). */
uint32_t exactfp_fpcr(unsigned setting);

/* Operand set `set` of `form` under `setting`: the operands depend on the
 * seed, the form and the set; FPSR and NZCV also on the setting. */
void exactfp_make_input(uint64_t seed, unsigned form, unsigned set, unsigned setting,
                        ExactFpState* in);

/* Finds a form by name; -1 when there is none. */
int exactfp_find_form(const char* name);

/* Cases whose results the architecture fixes, checked against qemu and
 * against the expected value. */
typedef struct ExactFpEdge {
  const char* form;
  uint32_t fpcr, fpsr_in;
  uint64_t a, b, z;
  uint64_t result;  /* low 64 bits of the destination, or NZCV (bits 31-28) */
  uint32_t fpsr;    /* FPSR afterwards */
  int is_nzcv;
} ExactFpEdge;

extern const ExactFpEdge exactfp_edges[];
extern const unsigned exactfp_edge_count;

/* The input of an edge case. */
void exactfp_edge_input(const ExactFpEdge* edge, ExactFpState* in);
