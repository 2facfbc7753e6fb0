// The scalar integer words on D registers, between floating-point
// conversions as a compiler writes them: ADD, SUB, CMGT, CMHI, CMGE, CMHS,
// CMEQ and CMTST on pairs whose signed and unsigned orders differ, that
// wrap, and that are equal. The destination's high half holds a pattern
// before each word, which the word clears; both halves are printed.
    .section .rodata
hex:
    .ascii "0123456789abcdef"
    .balign 8
pairs:
    .quad 1, 2
    .quad 0x8000000000000000, 1
    .quad 0xffffffffffffffff, 1
    .quad 5, 5
    .quad 0x7fffffffffffffff, 0x8000000000000000
    .quad 0x00ff00ff00ff00ff, 0xff00ff00ff00ff00
pairs_end:

    .text
    .macro each word
    mov v0.d[1], x21
    \word d0, d1, d2
    bl print_v0
    .endm

    .globl _start
    .type _start, %function
_start:
    adrp x19, pairs
    add x19, x19, :lo12:pairs
    adrp x20, pairs_end
    add x20, x20, :lo12:pairs_end
    mov x21, #0x5a5a
    movk x21, #0xa5a5, lsl #48
1:  ldp d1, d2, [x19], #16
    each add
    each sub
    each cmgt
    each cmhi
    each cmge
    each cmhs
    each cmeq
    each cmtst
    // A truncated quotient less another, as `stats` takes a rounded average.
    scvtf d3, d1
    fmov d4, #0.25
    fmul d3, d3, d4
    fcvtzs d5, d3
    sub d0, d5, d2
    scvtf d0, d0
    bl print_v0
    cmp x19, x20
    b.ne 1b
    mov x0, #0
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

#include "print_hex.inc"
