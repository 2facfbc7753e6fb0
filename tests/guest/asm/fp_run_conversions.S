// FCVTZS and FCVTZU into SIMD&FP registers inside one run of words: a
// product of each case's double and single by 1.0 (or by a factor that
// overflows or underflows), both conversions of each, the signed 64-bit
// result back to a double and a sum. The cases lie at each integer's range
// ends, just inside and just outside (2^63, -2^63, 2^64, 2^31, -2^31,
// 2^32, -1), and are NaNs, infinities, fractions and whole numbers; each
// runs once with FPSR.IXC set, where the run's gate is open, and once with
// it clear. Prints every result and FPSR's cumulative flags.
    .section .rodata
hex:
    .ascii "0123456789abcdef"
    .balign 8
// (double, single, the double's factor) for each case.
cases:
    .quad 0x4000000000000000, 0x40000000, 0x3ff0000000000000  // 2, 2
    .quad 0xc00c000000000000, 0xc0600000, 0x3ff0000000000000  // -3.5, -3.5
    .quad 0x43dfffffffffffff, 0x4effffff, 0x3ff0000000000000  // 2^63 - 1024, 2^31 - 128
    .quad 0x43e0000000000000, 0x4f000000, 0x3ff0000000000000  // 2^63, 2^31
    .quad 0xc3e0000000000000, 0xcf000000, 0x3ff0000000000000  // -2^63, -2^31
    .quad 0xc3e0000000000001, 0xcf000001, 0x3ff0000000000000  // below -2^63, below -2^31
    .quad 0x43efffffffffffff, 0x4f7fffff, 0x3ff0000000000000  // 2^64 - 2048, 2^32 - 256
    .quad 0x43f0000000000000, 0x4f800000, 0x3ff0000000000000  // 2^64, 2^32
    .quad 0xbfefffffffffffff, 0xbf7fffff, 0x3ff0000000000000  // just above -1
    .quad 0xbff0000000000000, 0xbf800000, 0x3ff0000000000000  // -1, -1
    .quad 0x7ff8000000000000, 0x7fc00000, 0x3ff0000000000000  // quiet NaNs
    .quad 0x7ff0000000000001, 0x7f800001, 0x3ff0000000000000  // signalling NaNs
    .quad 0xfff0000000000000, 0x7f800000, 0x3ff0000000000000  // -infinity, infinity
    .quad 0x7fe0000000000000, 0x3f000000, 0x7fe0000000000000  // 2^1023 squared: overflows
    .quad 0x0010000000000000, 0x00800000, 0x3c90000000000000  // 2^-1022 by 2^-54: underflows
cases_end:

    .text
    .globl _start
    .type _start, %function
_start:
    adrp x19, cases
    add x19, x19, :lo12:cases
    adrp x21, cases_end
    add x21, x21, :lo12:cases_end
1:  mov x22, #16                          // IXC set, then clear
2:  msr fpsr, x22
    ldr d16, [x19]
    ldr s17, [x19, #8]
    ldr d18, [x19, #16]
    bl convert
    mrs x23, fpsr
    bl print_results
    mov x0, #0x9f
    and x0, x23, x0
    bl print
    subs x22, x22, #16
    b.eq 2b
    add x19, x19, #24
    cmp x19, x21
    b.ne 1b
    mov x0, #0
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

// One run: d16 and s17 the case's values, d18 the double's factor.
    .type convert, %function
convert:
    fmov d30, #1.0
    fmov s31, #1.0
    fmul d1, d16, d18
    fcvtzs d2, d1
    fcvtzu d3, d1
    fmul s4, s17, s31
    fcvtzs s5, s4
    fcvtzu s6, s4
    scvtf d7, d2
    fadd d7, d7, d30
    ret
    .size convert, . - convert

// Prints d2, d3, s5 and s6 (whole registers) and d7.
    .type print_results, %function
print_results:
    mov x20, x30
    mov v0.16b, v2.16b
    bl print_v0
    mov v0.16b, v3.16b
    bl print_v0
    mov v0.16b, v5.16b
    bl print_v0
    mov v0.16b, v6.16b
    bl print_v0
    fmov x0, d7
    bl print
    mov x30, x20
    ret
    .size print_results, . - print_results

#include "print_hex.inc"
