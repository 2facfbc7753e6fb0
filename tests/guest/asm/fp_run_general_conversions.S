// FCVTZS and FCVTZU into general registers inside runs of words: each
// case's double and single times 1.0 (or a double factor that overflows or
// underflows) converted into W and X both ways, a register the run read
// before converted into, a conversion read by a later SCVTF and by an
// integer word going on with the run, and one into a register an integer
// word in front read. The cases lie at each integer's range ends, just
// inside and just outside (2^63, -2^63, 2^64, 2^31, -2^31, 2^32, -1), and
// are NaNs, infinities, fractions and whole numbers; each runs with FPSR.IXC
// set (the runs' gate open), with it clear, and with it set under round
// toward zero and flush to zero. Prints every result and FPSR's cumulative
// flags.
    .section .rodata
hex:
    .ascii "0123456789abcdef"
    .balign 8
// (double, single, the double's factor) for each case.
cases:
    .quad 0x4000000000000000, 0x40000000, 0x3ff0000000000000  // 2, 2
    .quad 0xc00c000000000000, 0xc0600000, 0x3ff0000000000000  // -3.5, -3.5
    .quad 0x3fe0000000000000, 0x3f000000, 0x3ff0000000000000  // 0.5, 0.5
    .quad 0x41dfffffffc00000, 0x4effffff, 0x3ff0000000000000  // 2^31 - 1, 2^31 - 128
    .quad 0x41dfffffffe00000, 0x4f000000, 0x3ff0000000000000  // 2^31 - 0.5, 2^31
    .quad 0x41e0000000000000, 0x4f000000, 0x3ff0000000000000  // 2^31, 2^31
    .quad 0xc1e0000000000000, 0xcf000000, 0x3ff0000000000000  // -2^31, -2^31
    .quad 0xc1e0000000100000, 0xcf000001, 0x3ff0000000000000  // -2^31 - 0.5, below -2^31
    .quad 0xc1e0000000200000, 0xcf000001, 0x3ff0000000000000  // -2^31 - 1, below -2^31
    .quad 0x41efffffffe00000, 0x4f7fffff, 0x3ff0000000000000  // 2^32 - 1, 2^32 - 256
    .quad 0x41effffffff00000, 0x4f800000, 0x3ff0000000000000  // 2^32 - 0.5, 2^32
    .quad 0x41f0000000000000, 0x4f800000, 0x3ff0000000000000  // 2^32, 2^32
    .quad 0x43dfffffffffffff, 0x5effffff, 0x3ff0000000000000  // 2^63 - 1024, 2^63 - 2^39
    .quad 0x43e0000000000000, 0x5f000000, 0x3ff0000000000000  // 2^63, 2^63
    .quad 0xc3e0000000000000, 0xdf000000, 0x3ff0000000000000  // -2^63, -2^63
    .quad 0xc3e0000000000001, 0xdf000001, 0x3ff0000000000000  // below -2^63
    .quad 0x43efffffffffffff, 0x5f7fffff, 0x3ff0000000000000  // 2^64 - 2048, 2^64 - 2^40
    .quad 0x43f0000000000000, 0x5f800000, 0x3ff0000000000000  // 2^64, 2^64
    .quad 0xbfefffffffffffff, 0xbf7fffff, 0x3ff0000000000000  // just above -1
    .quad 0xbff0000000000000, 0xbf800000, 0x3ff0000000000000  // -1, -1
    .quad 0x8000000000000000, 0x80000000, 0x3ff0000000000000  // -0, -0
    .quad 0x7ff8000000000000, 0x7fc00000, 0x3ff0000000000000  // quiet NaNs
    .quad 0x7ff0000000000001, 0x7f800001, 0x3ff0000000000000  // signalling NaNs
    .quad 0xfff0000000000000, 0x7f800000, 0x3ff0000000000000  // -infinity, infinity
    .quad 0x7fe0000000000000, 0x00000001, 0x7fe0000000000000  // 2^1023 squared; a subnormal
    .quad 0x0010000000000000, 0x80000001, 0x3c90000000000000  // 2^-1022 by 2^-54; a subnormal
cases_end:
// FPCR for each pass, with FPSR: default (IXC set, then clear), then round
// toward zero and flush to zero (IXC set).
modes:
    .quad 0, 16, 0, 0, 0x1c00000, 16
modes_end:

    .text
    .globl _start
    .type _start, %function
_start:
    adrp x19, cases
    add x19, x19, :lo12:cases
    adrp x21, cases_end
    add x21, x21, :lo12:cases_end
1:  adrp x22, modes
    add x22, x22, :lo12:modes
2:  ldp x0, x1, [x22]
    msr fpcr, x0
    msr fpsr, x1
    ldr d16, [x19]
    ldr s17, [x19, #8]
    ldr d18, [x19, #16]
    mov x12, #0x55
    mov x13, #0x77
    mov x16, #0x99
    bl convert
    mrs x23, fpsr
    msr fpcr, xzr
    bl print_results
    mov x0, #0x9f
    and x0, x23, x0
    bl print
    add x22, x22, #16
    adrp x0, modes_end
    add x0, x0, :lo12:modes_end
    cmp x22, x0
    b.ne 2b
    add x19, x19, #24
    cmp x19, x21
    b.ne 1b
    mov x0, #0
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

// The runs: d16 and s17 the case's values, d18 the double's factor; x12
// and x13 read before they are converted into (and x16 set).
    .type convert, %function
convert:
    fmov d30, #1.0
    fmov s31, #1.0
    fmul d1, d16, d18
    fcvtzs w2, d1
    fcvtzu w3, d1
    fcvtzs x4, d1
    fcvtzu x5, d1
    fmul s6, s17, s31
    fcvtzs w7, s6
    fcvtzu w9, s6
    fcvtzs x10, s6
    fcvtzu x11, s6
    fadd d0, d30, d30
    // The run reads x12 before its word converts into it, as stats'
    // histogram does (a run of its own: a label ends the one in front).
    b 1f
1:  scvtf d20, x12
    fmul d21, d1, d30
    fcvtzs x12, d21
    // An integer word behind a conversion reads it where the run is kept;
    // a later SCVTF of it takes the new value.
    add x14, x12, #3
    fadd d22, d20, d30
    scvtf d23, x12
    fadd d23, d23, d30
    // An integer word in front reads the register converted into: the
    // conversion ends the run (and starts the next).
    fmul d24, d1, d30
    add x15, x13, #5
    fadd d25, d24, d30
    fcvtzu w13, d24
    fadd d26, d25, d30
    fmul d26, d26, d30
    // An SCVTF right behind the conversion takes the new value, in every
    // memory mode (its own run again, behind a label).
    b 1f
1:  fmul d27, d1, d30
    fcvtzs x16, d27
    fadd d27, d27, d30
    scvtf d28, x16
    fadd d28, d28, d30
    ret
    .size convert, . - convert

// Prints the general registers converted into and those read from them,
// then d20 to d23 and d25 to d28.
    .type print_results, %function
print_results:
    mov x20, x30
    stp x2, x3, [sp, #-128]!
    stp x4, x5, [sp, #16]
    stp x7, x9, [sp, #32]
    stp x10, x11, [sp, #48]
    stp x12, x13, [sp, #64]
    stp x14, x15, [sp, #80]
    str x16, [sp, #96]
    mov x24, #0
1:  ldr x0, [sp, x24]
    bl print
    add x24, x24, #8
    cmp x24, #104
    b.ne 1b
    add sp, sp, #128
    fmov x0, d20
    bl print
    fmov x0, d21
    bl print
    fmov x0, d22
    bl print
    fmov x0, d23
    bl print
    fmov x0, d25
    bl print
    fmov x0, d26
    bl print
    fmov x0, d27
    bl print
    fmov x0, d28
    bl print
    mov x30, x20
    ret
    .size print_results, . - print_results

#include "print_hex.inc"
