// Double products by a whole number, an integer's conversion: made in the
// same run (and overwritten there), on both ways into a join (SCVTF on one,
// UCVTF on the other, the product in a run of its own behind the label,
// either operand order), and where the factor is not whole after all: raw
// bits on one way into the join, a fixed-point conversion, a load over the
// conversion, a call that changes the register; and by FMOV's constants 3.0
// and 0.5. Each runs on pairs (the factor's 64 bits, as an integer or as a
// double, and its partner): zeros times a constant, an infinity and a
// signalling NaN, subnormal partners whose exact products stay subnormal,
// an overflow, and factors that as doubles make tiny inexact products; with
// FPSR.IXC set (the runs' gate open) and clear, flush to zero, and round
// toward zero. Prints both results of every call and FPSR.
    .section .rodata
hex:
    .ascii "0123456789abcdef"
    .balign 8
// (FPCR, FPSR) of each turn.
modes:
    .quad 0, 0x10                          // round to nearest, IXC set
    .quad 0, 0                             // IXC clear
    .quad 0x1000000, 0x10                  // flush to zero
    .quad 0xc00000, 0x10                   // round toward zero
modes_end:
// The factor's bits and its partner of each call.
inputs:
    .quad 0, 0x3ff921fb54400000            // k = 0 times pi/2's first part
    .quad 1, 0x0010000000000001            // just above the smallest normal
    .quad 3, 0x0000000000000003            // a subnormal, 9 x 2^-1074 exact
    .quad -1, 0x7ff0000000000000           // an infinity
    .quad 0, 0x7ff0000000000000            // 0 times an infinity
    .quad 0, 0x7ff4000000000000            // 0 times a signalling NaN
    .quad 0x4000000000000000, 0x7fe0000000000000  // 2^62 x 2^1023 overflows
    .quad 0x3fe8000000000000, 0x0010000000000001  // as a double 0.75: tiny, inexact
    .quad 5, 0x3fe0000000000001            // as a double 5 x 2^-1074: tiny, inexact
    .quad 0x8000000000000000, 0x0010000000000000  // -2^63; as a double -0
inputs_end:

    .bss
    .balign 8
out:
    .skip 16

    .text
    .globl _start
    .type _start, %function
_start:
    adrp x22, modes
    add x22, x22, :lo12:modes
1:  adrp x19, inputs
    add x19, x19, :lo12:inputs
2:  adrp x1, in_one_run
    add x1, x1, :lo12:in_one_run
    bl turn
    adrp x1, joined
    add x1, x1, :lo12:joined
    bl turn
    adrp x1, joined_swapped
    add x1, x1, :lo12:joined_swapped
    bl turn
    adrp x1, raw_on_a_way
    add x1, x1, :lo12:raw_on_a_way
    bl turn
    adrp x1, fixed_point
    add x1, x1, :lo12:fixed_point
    bl turn
    adrp x1, loaded_over
    add x1, x1, :lo12:loaded_over
    bl turn
    adrp x1, changed_by_a_call
    add x1, x1, :lo12:changed_by_a_call
    bl turn
    adrp x1, by_three
    add x1, x1, :lo12:by_three
    bl turn
    adrp x1, by_half
    add x1, x1, :lo12:by_half
    bl turn
    add x19, x19, #16
    adrp x0, inputs_end
    add x0, x0, :lo12:inputs_end
    cmp x19, x0
    b.ne 2b
    add x22, x22, #16
    adrp x0, modes_end
    add x0, x0, :lo12:modes_end
    cmp x22, x0
    b.ne 1b
    mov x0, #0
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

// Runs the kernel at x1 on the inputs at x19 under the mode at x22, twice
// (x3 0 and 1 choose the kernel's ways), printing both results and FPSR
// after each.
    .type turn, %function
turn:
    mov x20, x30
    mov x21, x1
    mov x25, #0
1:  ldp x9, x10, [x22]
    msr fpcr, x9
    msr fpsr, x10
    mov x0, x19
    adrp x1, out
    add x1, x1, :lo12:out
    mov x3, x25
    blr x21
    mrs x23, fpsr
    msr fpcr, xzr
    adrp x24, out
    add x24, x24, :lo12:out
    ldr x0, [x24]
    bl print
    ldr x0, [x24, #8]
    bl print
    mov x0, x23
    bl print
    add x25, x25, #1
    cmp x25, #2
    b.ne 1b
    mov x30, x20
    ret
    .size turn, . - turn

// Each kernel: x0 the inputs, x1 the two results, x3 the way.
// The conversion and its product in one run, then the partner over the
// factor (its quotient by 1) and the partner's square.
    .type in_one_run, %function
in_one_run:
    ldp x2, x4, [x0]
    fmov d4, x4
    fmov d1, #1.0
    scvtf d0, x2
    fmul d5, d0, d4
    fdiv d0, d4, d1
    fmul d6, d4, d0
    stp d5, d6, [x1]
    ret
    .size in_one_run, . - in_one_run

// Whole on both ways into the join; the products run behind the label.
    .type joined, %function
joined:
    ldp x2, x4, [x0]
    fmov d1, #1.0
    cbz x3, 1f
    scvtf d0, x2
    b 2f
1:  ucvtf d0, w2
2:  ldr d4, [x0, #8]
    fmul d5, d0, d4
    fsub d6, d1, d5
    stp d5, d6, [x1]
    ret
    .size joined, . - joined

// The same with the whole factor second, from an integer in a D register.
    .type joined_swapped, %function
joined_swapped:
    ldp d2, d4, [x0]
    fmov d1, #1.0
    cbz x3, 1f
    scvtf d0, d2
    b 2f
1:  ucvtf d0, d2
2:  ldr d4, [x0, #8]
    fmul d5, d4, d0
    fmul d6, d4, d5
    stp d5, d6, [x1]
    ret
    .size joined_swapped, . - joined_swapped

// Whole on one way only: the other takes the factor's bits as a double.
    .type raw_on_a_way, %function
raw_on_a_way:
    ldp x2, x4, [x0]
    cbz x3, 1f
    scvtf d0, x2
    b 2f
1:  fmov d0, x2
2:  ldr d4, [x0, #8]
    fmul d5, d0, d4
    fmul d6, d4, d0
    stp d5, d6, [x1]
    ret
    .size raw_on_a_way, . - raw_on_a_way

// A fixed-point conversion, x2 times 2^-64 (x3 0) or 2^-1 (x3 1), is not
// whole.
    .type fixed_point, %function
fixed_point:
    ldp x2, x4, [x0]
    cbz x3, 1f
    scvtf d0, x2, #1
    b 2f
1:  scvtf d0, x2, #64
2:  ldr d4, [x0, #8]
    fmul d5, d0, d4
    fmul d6, d4, d0
    stp d5, d6, [x1]
    ret
    .size fixed_point, . - fixed_point

// A load over the conversion (of the factor's bits, or of the partner's
// where x3 is 1) leaves no whole number.
    .type loaded_over, %function
loaded_over:
    ldp x2, x4, [x0]
    scvtf d0, x2
    lsl x5, x3, #3
    ldr d0, [x0, x5]
    cbz x3, 1f
    nop
1:  ldr d4, [x0, #8]
    fmul d5, d0, d4
    fmul d6, d4, d0
    stp d5, d6, [x1]
    ret
    .size loaded_over, . - loaded_over

// A call that puts the factor's bits into d0 behind its conversion.
    .type changed_by_a_call, %function
changed_by_a_call:
    mov x7, x30
    ldp x2, x4, [x0]
    scvtf d0, x2
    bl raw_bits
    ldr d4, [x0, #8]
    fmul d5, d0, d4
    fmul d6, d4, d0
    stp d5, d6, [x1]
    mov x30, x7
    ret
    .size changed_by_a_call, . - changed_by_a_call

// A whole constant set in front of the label, 3.0, and one that is not,
// 0.5 (x3 1 skips a word on the way).
    .type by_three, %function
by_three:
    fmov d0, #3.0
    cbz x3, 1f
    nop
1:  ldr d4, [x0, #8]
    fmul d5, d0, d4
    fadd d6, d4, d5
    stp d5, d6, [x1]
    ret
    .size by_three, . - by_three

    .type by_half, %function
by_half:
    fmov d0, #0.5
    cbz x3, 1f
    nop
1:  ldr d4, [x0, #8]
    fmul d5, d0, d4
    fadd d6, d4, d5
    stp d5, d6, [x1]
    ret
    .size by_half, . - by_half

// d0 = x2's bits as a double, where x3 is 0; else left alone.
    .type raw_bits, %function
raw_bits:
    cbnz x3, 1f
    fmov d0, x2
1:  ret
    .size raw_bits, . - raw_bits

#include "print_hex.inc"
