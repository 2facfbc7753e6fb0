// A polynomial's loop over its coefficients (fmul, ldr, a base step, fadd,
// cmp, b.ne), which the lifter may run at once in front of the loop. For
// each row of `cases` (the factor z, the first accumulator p, a set of six
// coefficients, FPSR, FPCR: round toward zero, flush to zero, default NaN)
// three loops run: `down` (its base stepped down, the words' operands in
// compilers' order), `down_swapped` (each word's operands the other way
// round) and `up` (stepped up: the counted loops' window-tested copy); each
// prints the accumulator, the last coefficient loaded, the base's distance
// from its end, NZCV and FPSR. The rows fail at the first pass or a middle
// one on a zero, a NaN, a subnormal, an overflow and an infinity, with
// FPSR.IXC set and clear.
    .section .rodata
    .balign 8
hex:
    .ascii "0123456789abcdef"
sets:
    .quad 0x3fe0000000000000, 0x3fd0000000000000, 0x3fc0000000000000, 0x4008000000000000, 0xbff8000000000000, 0x3fb999999999999a
    .quad 0x3fe0000000000000, 0x3fd0000000000000, 0x7ff8000000001234, 0x4008000000000000, 0xbff8000000000000, 0x3fb999999999999a
    .quad 0x3fe0000000000000, 0x3fd0000000000000, 0x7ff0000000005678, 0x4008000000000000, 0xbff8000000000000, 0x3fb999999999999a
    .quad 0x3ff0000000000000, 0xc000000000000000, 0x3fd0000000000000, 0x3fd0000000000000, 0xc000000000000000, 0x3ff0000000000000
    .quad 0x3ff0000000000000, 0x3ff0000000000000, 0x1da0000000000000, 0x3ff0000000000000, 0x3ff0000000000000, 0x3ff0000000000000
    .quad 0x3fe0000000000000, 0x0000000000000123, 0x3fd0000000000000, 0x4008000000000000, 0xbff8000000000000, 0x3fb999999999999a
    .quad 0x3ff0000000000000, 0x3ff0000000000000, 0x7e37e43c8800759c, 0x3ff0000000000000, 0x3ff0000000000000, 0x3ff0000000000000
    .quad 0x3ff0000000000000, 0x3ff0000000000000, 0x7ff0000000000000, 0x3fe0000000000000, 0x4008000000000000, 0x3ff0000000000000
// (z, p, set, FPSR, FPCR)
cases:
    .quad 0x3fe0000000000000, 0, 0, 0x10, 0                                  // kept: p 0 at the first pass
    .quad 0x3fe0000000000000, 0, 0, 0, 0                                     // FPSR.IXC clear
    .quad 0x3fe0000000000000, 0x3ff8000000000000, 0, 0x10, 0                 // p 1.5
    .quad 0x3fe0000000000000, 0x7ff8000000000042, 0, 0x10, 0                 // a NaN at the first pass
    .quad 0x3fe0000000000000, 0, 1, 0x10, 0                                  // a NaN in the middle
    .quad 0x3fe0000000000000, 0, 2, 0x10, 0                                  // a signalling NaN in the middle
    .quad 0x4000000000000000, 0, 3, 0x10, 0                                  // p 0 again in the middle
    .quad 0, 0x3ff0000000000000, 0, 0x10, 0                                  // z 0: zero products, p not 0
    .quad 0x7ff0000000000000, 0, 0, 0x10, 0                                  // z infinite, p 0: invalid
    .quad 0xfff0000000000000, 0x3ff0000000000000, 0, 0x10, 0                 // z infinite: infinite at once
    .quad 0x3fe0000000000000, 0x0000000000000123, 0, 0x10, 0                 // an underflow at the first pass
    .quad 0x1da0000000000000, 0, 4, 0x10, 0                                  // an underflow in the middle
    .quad 0x7e37e43c8800759c, 0x7e37e43c8800759c, 0, 0x10, 0                 // an overflow at the first pass
    .quad 0x7e37e43c8800759c, 0, 6, 0x10, 0                                  // an overflow in the middle
    .quad 0x3fe0000000000000, 0, 7, 0x10, 0                                  // an infinity in the middle
    .quad 0x3fe0000000000000, 0, 5, 0x10, 0                                  // a subnormal coefficient
    .quad 0x3fe0000000000000, 0, 0, 0x10, 0xc00000                           // round toward zero
    .quad 0x3fe0000000000000, 0, 5, 0x10, 0x1000000                          // flush to zero
    .quad 0x3fe0000000000000, 0x7ff8000000000042, 0, 0x10, 0x2000000         // default NaN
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
1:  bl enter
    add x0, x26, #24          // the first load at x0 + 16 reads the last coefficient
    sub x1, x26, #24
    mov x27, x1
    bl down
    bl leave
    bl print_loop

    bl enter
    add x0, x26, #24
    sub x1, x26, #24
    mov x27, x1
    bl down_swapped
    bl leave
    bl print_loop

    bl enter
    sub x0, x26, #16
    add x1, x26, #32
    mov x27, x1
    bl up
    bl leave
    bl print_loop

    add x20, x20, #40
    cmp x20, x21
    b.ne 1b
    mov x0, #0
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

// The row at x20: z into d2, p into d1, its set's address into x26, then
// FPSR and FPCR (FPCR's other bits from x22).
    .type enter, %function
enter:
    ldp d2, d1, [x20]
    ldr x26, [x20, #16]
    mov x7, #48
    mul x26, x26, x7
    adrp x7, sets
    add x7, x7, :lo12:sets
    add x26, x26, x7
    ldp x7, x8, [x20, #24]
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

// p = p z + c over the coefficients from x0 + 16 down to x1 + 24.
    .type down, %function
down:
1:  fmul d1, d2, d1
    ldr d0, [x0, #16]
    sub x0, x0, #8
    fadd d1, d1, d0
    cmp x1, x0
    b.ne 1b
    ret
    .size down, . - down

// The same, each word's operands the other way round.
    .type down_swapped, %function
down_swapped:
1:  fmul d1, d1, d2
    ldr d0, [x0, #16]
    sub x0, x0, #8
    fadd d1, d0, d1
    cmp x0, x1
    b.ne 1b
    ret
    .size down_swapped, . - down_swapped

// The same from x0 + 16 up to x1 + 8.
    .type up, %function
up:
1:  fmul d1, d1, d2
    ldr d0, [x0, #16]
    add x0, x0, #8
    fadd d1, d0, d1
    cmp x0, x1
    b.ne 1b
    ret
    .size up, . - up

// Prints d1, d0, x0 - x27, x24 (NZCV) and x25 (FPSR's cumulative flags).
    .type print_loop, %function
print_loop:
    stp x29, x30, [sp, #-16]!
    sub x28, x0, x27
    fmov x0, d1
    bl print
    fmov x0, d0
    bl print
    mov x0, x28
    bl print
    mov x0, x24
    bl print
    mov x0, #0x9f
    and x0, x25, x0
    bl print
    ldp x29, x30, [sp], #16
    ret
    .size print_loop, . - print_loop

#include "print_hex.inc"
