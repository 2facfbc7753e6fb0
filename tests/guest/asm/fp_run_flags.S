// Words that set the flags from general registers (SUBS, ADDS, CMP, ANDS)
// between a run's floating-point words. For each row of `cases` (two
// doubles, two integers, FPSR, FPCR: round toward zero, flush to zero,
// default NaN) each part prints its registers, NZCV and FPSR:
// - newton: a cube root's Newton loop, its count's SUBS in the middle of
//   the run and its B.NE behind it (a zero, a NaN, a tiny or a huge value
//   fails the run at the first pass);
// - two_words: ADDS then ANDS inside one run (the second one's flags and
//   both results stand), read by CSEL, CSET and MRS behind it;
// - compare_after, compare_first: a SUBS in front of an FCMP of the run's
//   words, and behind one (the later one's flags stand);
// - leaf: a leaf whose run holds a CMP returns with its flags.
    .section .rodata
    .balign 8
hex:
    .ascii "0123456789abcdef"
// (double a, double t, x5, x6, FPSR, FPCR)
cases:
    .quad 0x4000000000000000, 0x3ff4000000000000, 5, 5, 0x10, 0              // 2, 1.25; equal integers
    .quad 0x4000000000000000, 0x3ff4000000000000, 5, 7, 0, 0                 // FPSR.IXC clear
    .quad 0x4000000000000000, 0, 0x7fffffffffffffff, 1, 0x10, 0             // t 0: a division by zero; V
    .quad 0x7ff8000000001234, 0x3ff4000000000000, -1, 1, 0x10, 0            // a NaN; C and Z
    .quad 0x0000000000000123, 0x3ff4000000000000, 3, -4, 0x10, 0            // a subnormal
    .quad 0x4000000000000000, 0x7e37e43c8800759c, 0, 0, 0x10, 0             // t 1e300: its cube overflows
    .quad 0x4022000000000000, 0x4000000000000000, -8, 2, 0x10, 0xc00000     // round toward zero
    .quad 0x0000000000000123, 0x3ff4000000000000, 9, 9, 0x10, 0x1000000     // flush to zero
    .quad 0x7ff0000000005678, 0x3ff4000000000000, 1, 2, 0x10, 0x2000000     // a signalling NaN, default NaN
cases_end:

    .text
    .globl _start
    .type _start, %function
_start:
    adrp x20, cases
    add x20, x20, :lo12:cases
    adrp x21, cases_end
    add x21, x21, :lo12:cases_end
    mrs x22, fpcr
1:  ldp d3, d1, [x20]
    ldp x5, x6, [x20, #16]
    bl enter
    bl newton
    bl leave
    mov x26, x1
    fmov x0, d0
    bl print
    fmov x0, d1
    bl print
    fmov x0, d2
    bl print
    mov x0, x26
    bl print
    bl print_flags

    ldp d3, d1, [x20]
    ldp x5, x6, [x20, #16]
    bl enter
    bl two_words
    bl leave
    fmov x0, d7
    bl print
    mov x0, x9
    bl print
    mov x0, x10
    bl print
    mov x0, x11
    bl print
    mov x0, x12
    bl print
    bl print_flags

    ldp d3, d1, [x20]
    ldp x5, x6, [x20, #16]
    bl enter
    bl compare_after
    bl leave
    fmov x0, d7
    bl print
    mov x0, x9
    bl print
    bl print_flags

    ldp d3, d1, [x20]
    ldp x5, x6, [x20, #16]
    bl enter
    bl compare_first
    bl leave
    fmov x0, d7
    bl print
    mov x0, x9
    bl print
    bl print_flags

    ldp d3, d1, [x20]
    ldp x5, x6, [x20, #16]
    bl enter
    mov x0, x5
    mov x1, x6
    bl leaf
    mrs x23, nzcv
    bl leave
    fmov x0, d7
    bl print
    mov x0, x23
    bl print
    bl print_flags

    add x20, x20, #48
    cmp x20, x21
    b.ne 1b
    mov x0, #0
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

// FPSR and FPCR of the row at x20 (FPCR's other bits from x22).
    .type enter, %function
enter:
    ldp x7, x8, [x20, #32]
    orr x8, x8, x22
    msr fpsr, x7
    msr fpcr, x8
    ret
    .size enter, . - enter

// NZCV and FPSR into x24 and x25, FPCR back to x22.
    .type leave, %function
leave:
    mrs x24, nzcv
    mrs x25, fpsr
    msr fpcr, x22
    ret
    .size leave, . - leave

// Four Newton steps t -= (t^3 - a) / (3 t^2), as a cube root iterates them.
    .type newton, %function
newton:
    fmov d4, #3.0
    mov w1, #4
1:  fmul d2, d1, d1
    fmul d0, d1, d4
    subs w1, w1, #1
    fmul d2, d2, d1
    fmul d0, d0, d1
    fsub d2, d2, d3
    fdiv d2, d2, d0
    fsub d1, d1, d2
    b.ne 1b
    ret
    .size newton, . - newton

    .type two_words, %function
two_words:
    fmul d5, d3, d1
    adds x9, x5, x6
    fadd d6, d5, d3
    ands x10, x5, x6
    fsub d7, d6, d1
    csel x11, x9, x10, lt
    cset x12, hi
    b.eq 1f
    add x12, x12, #16
1:  ret
    .size two_words, . - two_words

    .type compare_after, %function
compare_after:
    fmul d5, d3, d1
    subs x9, x5, x6
    fadd d6, d5, d3
    fcmp d6, d1
    fsub d7, d6, d3
    ret
    .size compare_after, . - compare_after

    .type compare_first, %function
compare_first:
    fmul d5, d3, d1
    fcmp d5, d3
    fadd d6, d5, d1
    subs x9, x5, x6
    fsub d7, d6, d3
    ret
    .size compare_first, . - compare_first

// A run with a compare of x0 and x1 in it; the flags go back with it.
    .type leaf, %function
leaf:
    fmul d5, d3, d1
    cmp x0, x1
    fadd d7, d5, d3
    ret
    .size leaf, . - leaf

// Prints x24 (NZCV) and x25 (FPSR's cumulative flags and QC).
    .type print_flags, %function
print_flags:
    stp x29, x30, [sp, #-16]!
    mov x0, x24
    bl print
    mov x0, #0x9f
    and x0, x25, x0
    bl print
    ldp x29, x30, [sp], #16
    ret
    .size print_flags, . - print_flags

#include "print_hex.inc"
