// FCVTZS and FCVTZU inside a loop over a table of doubles, each turn as a
// moving average's (stats' smoothing loop): the case times 1.0 and times
// 0.5, converted toward zero into D registers, their difference converted
// back and summed, and into W and X registers both ways. The cases lie
// where each integer's range test of the truncated value turns: just inside
// and just outside 2^31, -2^31, 2^32, -1, 2^63, -2^63 and 2^64, values
// whose truncation fits 64 bits but not 32, the signed 64-bit minimum
// itself and the unsigned values from 2^63 up, NaNs and infinities. The
// loop runs once with FPSR.IXC set (the runs' gate open) and once with it
// clear. Prints every result and the cumulative flags of each turn.
    .section .rodata
hex:
    .ascii "0123456789abcdef"
    .balign 8
cases:
    .quad 0x400e000000000000  // 3.75
    .quad 0x41dfffffffc00000  // 2^31 - 1
    .quad 0x41dfffffffe00000  // 2^31 - 0.5
    .quad 0x41e0000000000000  // 2^31
    .quad 0xc1e0000000000000  // -2^31
    .quad 0xc1e0000000100000  // -2^31 - 0.5
    .quad 0xc1e0000000200000  // -2^31 - 1
    .quad 0x41effffffff00000  // 2^32 - 0.5
    .quad 0x41f0000000000000  // 2^32
    .quad 0xbfe0000000000000  // -0.5
    .quad 0xbff0000000000000  // -1
    .quad 0xc270000000000000  // -2^40
    .quad 0x43d0000000000000  // 2^62
    .quad 0x43dfffffffffffff  // 2^63 - 1024
    .quad 0x43e0000000000000  // 2^63
    .quad 0x43e0000000000001  // 2^63 + 2048
    .quad 0xc3e0000000000000  // -2^63
    .quad 0xc3e0000000000001  // -2^63 - 2048
    .quad 0x43efffffffffffff  // 2^64 - 2048
    .quad 0x43f0000000000000  // 2^64
    .quad 0x43f0000000000001  // 2^64 + 4096
    .quad 0x7ff8000000000000  // quiet NaN
    .quad 0xfff0000000000000  // -infinity
    .quad 0x7ff0000000000000  // infinity
cases_end:
// FPSR for each pass: IXC set, then clear.
modes:
    .quad 16, 0
modes_end:

    .bss
    .balign 16
results:
    .skip 24 * 80 + 8

    .text
    .globl _start
    .type _start, %function
_start:
    adrp x22, modes
    add x22, x22, :lo12:modes
1:  ldr x24, [x22]
    adrp x19, cases
    add x19, x19, :lo12:cases
    adrp x21, cases_end
    add x21, x21, :lo12:cases_end
    adrp x20, results
    add x20, x20, :lo12:results
    bl convert_all
    adrp x19, results
    add x19, x19, :lo12:results
2:  ldr x0, [x19], #8
    bl print
    cmp x19, x20
    b.ne 2b
    add x22, x22, #8
    adrp x0, modes_end
    add x0, x0, :lo12:modes_end
    cmp x22, x0
    b.ne 1b
    mov x0, #0
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

// The loop: x19 the cases up to x21, x20 where the results go, x24 the
// pass's FPSR, set again at each turn.
    .type convert_all, %function
convert_all:
    fmov d30, #1.0
    fmov d29, #0.5
    movi d5, #0
1:  msr fpsr, x24
    ldr d0, [x19], #8
    fmul d1, d0, d30
    fmul d2, d1, d29
    fcvtzs d3, d1
    fcvtzu d4, d1
    fcvtzs w5, d1
    fcvtzu w6, d1
    fcvtzs x7, d1
    fcvtzu x9, d1
    sub d6, d3, d4
    scvtf d6, d6
    fadd d5, d5, d6
    fcvtzu d7, d2
    fcvtzs x11, d2
    mrs x10, fpsr
    mov x12, #0x9f
    and x10, x10, x12
    stp d3, d4, [x20], #16
    stp x5, x6, [x20], #16
    stp x7, x9, [x20], #16
    stp d6, d7, [x20], #16
    stp x11, x10, [x20], #16
    cmp x19, x21
    b.ne 1b
    str d5, [x20], #8
    ret
    .size convert_all, . - convert_all

#include "print_hex.inc"
