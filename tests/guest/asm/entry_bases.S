// Leaves of running moments {mean, m2, count} whose floating-point run may
// start them again, each reaching memory through base registers that it
// never writes, at immediate offsets: the lifter may test those bases once
// at the entry and unmask their accesses. Each leaf runs on pointers inside
// the window and on pointers with a tag in their top byte (the same
// memory, whose addresses lie outside the window until the tag is
// dropped): `moments` on x0 at offsets 0 to 16, `below` on x1 just past
// the moments (offsets -24 to -8), `scaled` on the moments at x0 and a
// scale at x1 (each tagged alone, then both), and `stepped` on x0 moved by
// a post-index load and then tagged (its base written, so its accesses
// stay masked). A
// value among them (a subnormal) fails the run. With arguments `moments`
// runs on moments at the top of the 39-bit space (x0 + 16 its last word,
// with one argument) or one word above it (two): nothing is mapped there,
// and the first load faults. Each call prints the moments' mean and m2
// bits; each leaf the count and FPSR's cumulative flags.
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"
    .balign 8
values:
    .double 3.5, -2.25, 0.5
    .quad 0x0000010000000000       // a subnormal: the square term underflows
    .double 7.0, 1.5

    .bss
    .balign 8
moments:
    .skip 24
scale:
    .skip 16

    .equ TAG, 0x5a00000000000000
    .equ SPACE_TOP, 0x8000000000

    .text
// Runs `call` on each value with the moments cleared first and x19 the
// value's index, then prints the count and FPSR's flags.
    .macro each call
    msr fpsr, xzr
    adrp x20, moments
    add x20, x20, :lo12:moments
    stp xzr, xzr, [x20]
    str xzr, [x20, #16]
    mov x19, #0
1:  adrp x21, values
    add x21, x21, :lo12:values
    ldr d0, [x21, x19, lsl #3]
    \call
    adrp x20, moments
    add x20, x20, :lo12:moments
    ldr x0, [x20]
    bl print_number
    ldr x0, [x20, #8]
    bl print_number
    bl newline
    add x19, x19, #1
    cmp x19, #6
    b.ne 1b
    mrs x21, fpsr
    ldr x0, [x20, #16]
    bl print_number
    mov x0, #0x9f
    and x0, x21, x0
    bl print_number
    bl newline
    .endm

// x0 = the moments, tagged with `tag`; x1 = the scale, tagged with `scale_tag`.
    .macro bases tag, scale_tag
    adrp x0, moments
    add x0, x0, :lo12:moments
    mov x9, #\tag
    orr x0, x0, x9
    adrp x1, scale
    add x1, x1, :lo12:scale
    mov x9, #\scale_tag
    orr x1, x1, x9
    .endm

    .macro call_moments tag
    bases \tag, 0
    bl moments_at_x0
    .endm

    .macro call_below tag
    bases \tag, 0
    add x1, x0, #24
    bl below
    .endm

    .macro call_scaled tag, scale_tag
    bases \tag, \scale_tag
    bl scaled
    .endm

    .macro call_stepped tag
    bases \tag, 0
    bl stepped
    .endm

    .globl _start
    .type _start, %function
_start:
    ldr x22, [sp]             // argc
    fmov d1, #2.0
    adrp x1, scale
    add x1, x1, :lo12:scale
    str d1, [x1]
    fmov d1, #0.5
    str d1, [x1, #8]
    each "call_moments 0"
    each "call_moments TAG"
    each "call_below 0"
    each "call_below TAG"
    each "call_scaled 0, 0"
    each "call_scaled TAG, 0"
    each "call_scaled 0, TAG"
    each "call_scaled TAG, TAG"
    each "call_stepped 0"
    each "call_stepped TAG"
    cmp x22, #1
    b.eq 2f
    // The moments' last word at the top of the space (one argument) or one
    // word above it (two): nothing is mapped there, the first load faults.
    mov x0, #SPACE_TOP
    sub x0, x0, #24
    cmp x22, #2
    b.eq 3f
    add x0, x0, #16
3:  fmov d0, #1.0
    bl moments_at_x0
    bl newline
2:  mov x0, #0
    mov x8, #94
    svc #0
    .size _start, . - _start

// The run of every leaf: the moments {d7, d6} with count x3 by d0, into
// {d7, d6}.
    .macro moments_run
    scvtf d1, x3
    fsub d3, d0, d7
    fdiv d1, d3, d1
    fmul d4, d3, d1
    fadd d7, d7, d1
    fmul d4, d4, d0
    fadd d6, d6, d4
    .endm

// The moments at x0 by d0.
    .type moments_at_x0, %function
moments_at_x0:
    ldr x2, [x0, #16]
    ldp d7, d6, [x0]
    add x3, x2, #1
    moments_run
    stp d7, d6, [x0]
    str x3, [x0, #16]
    ret
    .size moments_at_x0, . - moments_at_x0

// The moments that end at x1, by d0.
    .type below, %function
below:
    ldur x2, [x1, #-8]
    ldp d7, d6, [x1, #-24]
    add x3, x2, #1
    moments_run
    stp d7, d6, [x1, #-24]
    stur x3, [x1, #-8]
    ret
    .size below, . - below

// The moments at x0 by d0 times the scale's first word at x1, m2 times its
// second.
    .type scaled, %function
scaled:
    ldr x2, [x0, #16]
    ldp d7, d6, [x0]
    ldr d5, [x1]
    add x3, x2, #1
    fmul d0, d0, d5
    moments_run
    ldr d5, [x1, #8]
    fmul d6, d6, d5
    stp d7, d6, [x0]
    str x3, [x0, #16]
    ret
    .size scaled, . - scaled

// The moments at x0 by d0, x0 stepped past the two doubles by the load
// and then tagged: the same memory, outside the window until the tag goes.
    .type stepped, %function
stepped:
    ldp d7, d6, [x0], #16
    mov x9, #TAG
    orr x0, x0, x9
    ldr x2, [x0]
    add x3, x2, #1
    moments_run
    stp d7, d6, [x0, #-16]
    str x3, [x0]
    ret
    .size stepped, . - stepped

#include "print_decimal.inc"
