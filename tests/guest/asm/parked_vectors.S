// Loops that park integer bits in vector registers, as a compiler short of
// general registers does: FMOV between general and vector registers (S, D
// and the upper half), FMOV, FABS and FNEG between S registers, 8-byte
// AND, BIC, ORR, ORN and EOR, ADD and SUB of two 32-bit lanes that wrap,
// loads and stores of S and D. Registers with both halves set go in, so a
// register the loops only read must keep its upper half, and one they write
// must have it cleared. The loops are entered in their middle, by two ways
// (running in and a branch to the middle), and left from their middle; one
// calls a function that reads a register the loop writes, one mixes a
// whole-register word in, one has a word that the translator leaves to a
// helper. Prints every register the loops touch, whole.
    .arch armv8-a+crypto
    .section .rodata
    .balign 16
hex:
    .ascii "0123456789abcdef"
    .balign 16
seeds:
    .quad 0x89abcdef01234567, 0xfedcba9876543210
    .quad 0xffffffff80000001, 0x0123456789abcdef
    .quad 0x00000001ffffffff, 0xdeadbeefcafebabe
    .quad 0x7fffffff7fffffff, 0x1111111122222222

// x1 = the seeds' address.
    .macro seeds_in_x1
    adrp x1, seeds
    add x1, x1, :lo12:seeds
    .endm

    .text
    .globl _start
    .type _start, %function
_start:
    sub sp, sp, #32
    seeds_in_x1
    ldp q1, q2, [x1]
    ldp q3, q4, [x1, #32]
    ldp q5, q6, [x1]
    ldp q7, q16, [x1, #16]
    ldp q17, q18, [x1, #32]
    ldp q19, q20, [x1]
    ldp q21, q22, [x1, #16]
    ldr q23, [x1, #48]
    mov w4, #0x7ffffff0
    mov x7, #0x55
    movk x7, #0xfff0, lsl #48

    // Entered at its second block, as a compiler rotates a loop.
    mov x6, #6
    b 2f
1:  fmov s3, s4
    fmov s4, w4
    fabs s5, s3
    fneg s6, s5
    fmov w5, s2
    fmov d5, x7
    add w4, w4, w5
2:  eor v0.8b, v1.8b, v4.8b
    and v6.8b, v0.8b, v2.8b
    orr v7.8b, v6.8b, v3.8b
    bic v16.8b, v7.8b, v1.8b
    orn v17.8b, v16.8b, v0.8b
    add v18.2s, v17.2s, v1.2s
    sub v19.2s, v18.2s, v2.2s
    fmov x7, d19
    fmov w8, s18
    add x7, x7, x8
    fmov v20.d[1], x7
    fmov x9, v21.d[1]
    add x7, x7, x9
    str d19, [sp, #8]
    ldr d21, [sp, #8]
    stp s18, s19, [sp, #16]
    ldp s22, s23, [sp, #12]
    subs x6, x6, #1
    b.ne 1b
    mov x19, x5
    mov x0, x4
    bl print
    mov x0, x19
    bl print
    mov x0, x7
    bl print
    mov x0, x8
    bl print
    mov x0, x9
    bl print
    bl print_all

    // Left from its middle on the fourth pass.
    seeds_in_x1
    ldp q1, q2, [x1]
    ldp q3, q4, [x1, #32]
    mov x6, #7
3:  fmov s1, w6
    eor v2.8b, v2.8b, v1.8b
    cmp x6, #4
    b.eq 4f
    add v3.2s, v3.2s, v2.2s
    sub v4.2s, v4.2s, v3.2s
    subs x6, x6, #1
    b.ne 3b
4:  bl print_all

    // Entered by running in and by a branch to its middle.
    seeds_in_x1
    ldp q1, q2, [x1]
    mov x0, #0
    bl two_ways
    bl print_all
    seeds_in_x1
    ldp q1, q2, [x1, #32]
    mov x0, #1
    bl two_ways
    bl print_all

    // A call in the loop reads a register the loop writes.
    seeds_in_x1
    ldp q1, q2, [x1]
    mov x19, #3
5:  fmov d0, x19
    fmov v0.d[1], x19
    bl print_v0
    eor v1.8b, v1.8b, v0.8b
    subs x19, x19, #1
    b.ne 5b
    bl print_all

    // A whole-register word beside the parking ones.
    seeds_in_x1
    ldp q1, q2, [x1]
    ldp q3, q4, [x1, #32]
    mov x6, #3
6:  fmov d1, x6
    add v2.4s, v2.4s, v3.4s
    eor v3.8b, v3.8b, v2.8b
    add v4.2s, v4.2s, v1.2s
    subs x6, x6, #1
    b.ne 6b
    bl print_all

    // A word left to a helper reads a register the loop writes.
    seeds_in_x1
    ldp q0, q1, [x1]
    mov x6, #3
7:  fmov d1, x6
    fmov v1.d[1], x6
    aese v0.16b, v1.16b
    eor v2.8b, v1.8b, v2.8b
    subs x6, x6, #1
    b.ne 7b
    bl print_all

    mov x0, #0
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

// x0 zero: runs into the loop; otherwise branches to its second block.
    .type two_ways, %function
two_ways:
    mov x2, #0x1234
    mov x3, #3
    cbnz x0, 2f
1:  fmov d1, x2
    add x2, x2, #0x777
2:  eor v2.8b, v2.8b, v1.8b
    add v2.2s, v2.2s, v1.2s
    subs x3, x3, #1
    b.ne 1b
    ret
    .size two_ways, . - two_ways

// Prints v0 to v7 and v16 to v23 whole; changes x0 to x6, x8 and x20 and
// v0 only.
    .type print_all, %function
print_all:
    mov x20, x30
    bl print_v0
    mov v0.16b, v1.16b
    bl print_v0
    mov v0.16b, v2.16b
    bl print_v0
    mov v0.16b, v3.16b
    bl print_v0
    mov v0.16b, v4.16b
    bl print_v0
    mov v0.16b, v5.16b
    bl print_v0
    mov v0.16b, v6.16b
    bl print_v0
    mov v0.16b, v7.16b
    bl print_v0
    mov v0.16b, v16.16b
    bl print_v0
    mov v0.16b, v17.16b
    bl print_v0
    mov v0.16b, v18.16b
    bl print_v0
    mov v0.16b, v19.16b
    bl print_v0
    mov v0.16b, v20.16b
    bl print_v0
    mov v0.16b, v21.16b
    bl print_v0
    mov v0.16b, v22.16b
    bl print_v0
    mov v0.16b, v23.16b
    bl print_v0
    mov x30, x20
    ret
    .size print_all, . - print_all

#include "print_hex.inc"
