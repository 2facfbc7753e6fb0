// Single-precision fused sums whose double-precision sum lies halfway
// between two singles: exactly ((1 + 2^-12)(1 - 2^-12) + 2^-23 is
// 1 + 2^-24; 2 - (1 - 2^-23) halved is 1 + 2^-24), where narrowing rounds
// once, to the even single, and just off the midpoint by less than a
// double's rounding (2 - (1 + 2^-22)(1.5 - 3 * 2^-23) 2^-23, and
// 3 - (1 + 2^-22)(1.5 - 3 * 2^-23) 2^-22 for FRSQRTS), where the double sum
// rounds onto the midpoint and narrowing it would go to the wrong single.
// Each through FMLA and FMLS by vector and by element, FMADD, FMSUB,
// FRECPS and FRSQRTS, vector and scalar, with FPSR.IXC set so that the
// native attempts run: once as one run of words, once word by word with a
// call between them. Prints every result and FPSR.
    .section .rodata
    .balign 16
hex:
    .ascii "0123456789abcdef"
    .balign 16
factors_a:                                // exact, rounded, exact, plain
    .word 0x3f800800, 0xbf800002, 0x3f800800, 0x3fc00000  // 1 + 2^-12, -(1 + 2^-22), 1 + 2^-12, 1.5
factors_b:
    .word 0x3f7ff000, 0x343ffffd, 0x3f7ff000, 0x40000000  // 1 - 2^-12, (1.5 - 3 * 2^-23) 2^-23, 1 - 2^-12, 2
addends:
    .word 0x34000000, 0x40000000, 0x34c00000, 0x3e800000  // 2^-23, 2, 3 * 2^-23, 0.25
step_a:                                   // FRECPS: exact, rounded; FRSQRTS: exact, rounded
    .word 0x3f800800, 0x3f800002, 0x3f7ffffe, 0x3f800002  // 1 + 2^-12, 1 + 2^-22, 1 - 2^-23, 1 + 2^-22
step_b:
    .word 0x3f7ff000, 0x343ffffd, 0x3f800000, 0x34bffffd  // 1 - 2^-12, (1.5 - 3 * 2^-23) 2^-23, 1, that 2^-22

    .text
    .globl _start
    .type _start, %function
_start:
    mrs x0, fpsr
    orr x0, x0, #16                       // IXC
    msr fpsr, x0
    adrp x0, factors_a
    add x0, x0, :lo12:factors_a
    bl fused_run
    adrp x0, factors_a
    add x0, x0, :lo12:factors_a
    bl fused_by_word
    mrs x0, fpsr
    bl print
    mov x0, #0
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

// The words back to back (one run); x0 points at factors_a. Prints them.
    .type fused_run, %function
fused_run:
    mov x19, x30
    ldp q16, q17, [x0]                    // a, b
    ldp q18, q19, [x0, #32]               // z, step a
    ldr q20, [x0, #64]                    // step b
    mov v21.16b, v18.16b
    fmla v21.4s, v16.4s, v17.4s
    mov v22.16b, v18.16b
    fneg v23.4s, v16.4s
    fmls v22.4s, v23.4s, v17.4s
    dup v24.4s, v18.s[1]                  // 2.0 in every lane
    dup v25.4s, v16.s[1]
    fmla v24.4s, v25.4s, v17.s[1]
    dup v26.4s, v18.s[0]
    dup v27.4s, v16.s[0]
    fmla v26.4s, v27.4s, v17.s[0]
    mov s28, v16.s[1]
    mov s29, v17.s[1]
    mov s30, v18.s[1]
    fmadd s1, s16, s17, s18
    fmadd s2, s28, s29, s30
    fneg s31, s28
    fmsub s3, s31, s29, s30
    frecps v4.4s, v19.4s, v20.4s
    frsqrts v5.4s, v19.4s, v20.4s
    mov s6, v19.s[1]
    mov s7, v20.s[1]
    frecps s6, s6, s7
    mov s7, v19.s[3]
    mov s8, v20.s[3]
    frsqrts s7, s7, s8
    bl print_results
    mov x30, x19
    ret
    .size fused_run, . - fused_run

// The same words, each followed by a call that keeps the vector registers;
// x0 points at factors_a. Prints them.
    .type fused_by_word, %function
fused_by_word:
    mov x19, x30
    ldp q16, q17, [x0]
    ldp q18, q19, [x0, #32]
    ldr q20, [x0, #64]
    mov v21.16b, v18.16b
    fmla v21.4s, v16.4s, v17.4s
    bl nothing
    mov v22.16b, v18.16b
    fneg v23.4s, v16.4s
    fmls v22.4s, v23.4s, v17.4s
    bl nothing
    dup v24.4s, v18.s[1]
    dup v25.4s, v16.s[1]
    fmla v24.4s, v25.4s, v17.s[1]
    bl nothing
    dup v26.4s, v18.s[0]
    dup v27.4s, v16.s[0]
    fmla v26.4s, v27.4s, v17.s[0]
    bl nothing
    mov s28, v16.s[1]
    mov s29, v17.s[1]
    mov s30, v18.s[1]
    fmadd s1, s16, s17, s18
    bl nothing
    fmadd s2, s28, s29, s30
    bl nothing
    fneg s31, s28
    fmsub s3, s31, s29, s30
    bl nothing
    frecps v4.4s, v19.4s, v20.4s
    bl nothing
    frsqrts v5.4s, v19.4s, v20.4s
    bl nothing
    mov s6, v19.s[1]
    mov s7, v20.s[1]
    frecps s6, s6, s7
    bl nothing
    mov s7, v19.s[3]
    mov s8, v20.s[3]
    frsqrts s7, s7, s8
    bl print_results
    mov x30, x19
    ret
    .size fused_by_word, . - fused_by_word

    .type nothing, %function
nothing:
    ret
    .size nothing, . - nothing

// Prints v21, v22, v24, v26, v4, v5 and the low words of v1 to v3, v6, v7.
    .type print_results, %function
print_results:
    mov x20, x30
    mov v0.16b, v21.16b
    bl print_v0
    mov v0.16b, v22.16b
    bl print_v0
    mov v0.16b, v24.16b
    bl print_v0
    mov v0.16b, v26.16b
    bl print_v0
    mov v0.16b, v4.16b
    bl print_v0
    mov v0.16b, v5.16b
    bl print_v0
    fmov w0, s1
    bl print
    fmov w0, s2
    bl print
    fmov w0, s3
    bl print
    fmov w0, s6
    bl print
    fmov w0, s7
    bl print
    mov x30, x20
    ret
    .size print_results, . - print_results

#include "print_hex.inc"
