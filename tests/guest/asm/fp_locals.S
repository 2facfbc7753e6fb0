// Floating-point values kept in registers across a loop whose words fall
// back to their exact code now and then: FPSR.IXC clear at first, products
// that overflow to infinity and then stay there, results below the smallest
// normal, a vector lane that overflows while the others do not, a compare,
// and a call in the loop whose callee reads and writes vector registers.
// Then FPCR is changed in the middle of the function (flush to zero, then
// round toward zero) and put back. Then y = a * x + y over rows of four
// lanes, a the same for every row (its zero lanes taken once for the
// loop), with FPSR.IXC clear at first: a tiny inexact product in one lane,
// a zero factor times an infinity, a zero in the loaded factor, a NaN and
// an overflow, each in one lane of one row; then again under round toward
// zero. Prints the registers' bits, the rows and FPSR. Then the same sum
// over six rows in three loops (saxpy_short's; a 32-bit count with
// pointers stepped in front of the sum; a fused sum of doubles) for each
// row of `cases`: up to two lanes of the factor's rows or of the invariant
// factor changed (a signalling NaN, a product below the smallest normal,
// an infinity, a zero) at the first, a middle or the last pass, with
// FPSR.IXC set or clear and FPCR as given; prints the rows, V1, V2, the
// flags and FPSR after each loop. Then vector registers that callees
// write on every path, on one path only, or read before writing, with
// their values in the caller before each call: a product below the
// smallest normal and a NaN in one lane, so that the exact code writes
// them, a run kept and a run that falls back, and a loop whose lane move
// keeps half a register; prints them and FPSR. Then quotients in one run
// whose divisors overflow or are a NaN, and products and quotients of
// values not negative below the smallest normal or not.
    .section .rodata
    .balign 16
hex:
    .ascii "0123456789abcdef"
big:
    .double 1e10
tiny:
    .double 2.2250738585072014e-308   // the smallest normal double
grow:
    .float 10.0, 0.5, -10.0, 0.001
start:
    .float 1.0, 2.0, 3.0, 4.0
factor:
    .float 0.3, 0.0, 8.470329e-22, -3.0   // lane 2 is 2^-70
    .balign 16
nan_lane:
    .double 1.5
    .quad 0x7ff8000000001234              // a quiet NaN
pair:
    .double 2.0, 3.0
halves:
    .double 4.0, 6.0
huge:
    .double 1e200
signs_known:                              // a, b, c of each pass
    .double 1e-106, 1e26, -0.0
    .double 1e-10, 1e26, 4.0

xs4:
    .float 0.75, -1.25, 3.1415927, 2.0
    .float 1.1, 3.14159, -0.6, 5.0
    .float 0.3, -0.7, 1.5, 2.5
    .float -0.1, 0.2, -0.3, 0.4
    .float 2.5, -3.5, 0.125, 7.0
    .float 0.9, 0.8, -0.7, 0.6
    .float 0.3, -0.6, 0.45, 0.7                 // the invariant factor
ys4:
    .float 1.0, 2.0, 3.0, 4.0
    .float -1.5, 0.1, 1.0e-30, 2.5
    .float 0.7, -0.7, 0.0, -0.0
    .float 9.0, -9.0, 0.5, -0.5
    .float 1.0e-3, 2.0e-3, 3.0e-3, 4.0e-3
    .float -4.0, 4.0, 0.25, -0.25
// (byte offset in the factors' rows, word there, a second offset and
// word, FPSR, FPCR's bits); offsets 96 to 108 are the invariant factor's.
cases:
    .word 0, 0x3f800000, 0, 0x3f800000, 0x10, 0     // every pass fine
    .word 4, 0x7f805678, 4, 0x7f805678, 0x10, 0     // a signalling NaN at the first pass
    .word 40, 0x7f805678, 40, 0x7f805678, 0x10, 0   // at a middle pass, the later ones fine
    .word 92, 0x7f805678, 92, 0x7f805678, 0x10, 0   // at the last pass
    .word 4, 0x00800001, 4, 0x00800001, 0x10, 0     // a tiny inexact product
    .word 40, 0x00800001, 40, 0x00800001, 0x10, 0
    .word 92, 0x00800001, 92, 0x00800001, 0x10, 0
    .word 4, 0x7f800000, 4, 0x7f800000, 0x10, 0     // an infinity
    .word 40, 0x7f800000, 40, 0x7f800000, 0x10, 0
    .word 92, 0x7f800000, 92, 0x7f800000, 0x10, 0
    .word 4, 0, 4, 0, 0x10, 0                       // a zero factor
    .word 40, 0x80000000, 40, 0x80000000, 0x10, 0
    .word 92, 0, 92, 0, 0x10, 0
    .word 104, 0, 104, 0, 0x10, 0                   // a zero in the invariant factor
    .word 8, 0, 56, 0x00800001, 0x10, 0             // a zero, then a tiny product
    .word 100, 0x80000000, 76, 0x7f805678, 0x10, 0  // and a NaN
    .word 8, 0, 12, 0, 0x10, 0                      // a zero double at the first pass
    .word 48, 0, 52, 0, 0x10, 0
    .word 88, 0, 92, 0, 0x10, 0
    .word 0, 0, 4, 0x7ff00000, 0x10, 0              // a double infinity, first pass
    .word 40, 1, 44, 0x00100000, 0x10, 0            // a tiny double product, middle
    .word 88, 1, 92, 0x7ff00000, 0x10, 0            // a signalling NaN double, last
    .word 0, 0x3f800000, 0, 0x3f800000, 0, 0        // FPSR.IXC clear on entry
    .word 40, 0x00800001, 40, 0x00800001, 0, 0
    .word 0, 0x3f800000, 0, 0x3f800000, 0x10, 0xc00000  // round toward zero
cases_end:

    .data
    .balign 16
xw:
    .zero 112
yw:
    .zero 96
xs:
    .float 0.75, -1.25, 3.1415927, 2.0
    .word 0x3f8ccccd, 0x40490fdb, 0x1c800001, 0xbf19999a   // lane 2: 2^-70 (1 + 2^-23)
    .word 0x3e99999a, 0x7f800000, 0x3fc00000, 0x00000000   // lane 1: an infinity times zero
    .word 0x7fc01234, 0x3f800000, 0x40000000, 0x3f000000   // lane 0: a NaN
    .float 5.5, 6.25, -7.125, 1.0e38                        // lane 3 overflows
    .float -0.1, 0.2, -0.3, 0.4
ys:
    .float 1.0, 2.0, 3.0, 4.0
    .float -1.5, 0.1, 1.0e-30, 2.5
    .float 0.7, -0.7, 0.0, -0.0
    .float 3.0, 3.0, 3.0, 3.0
    .float 1.0e-3, 2.0e-3, 3.0e-3, 4.0e-3
    .float 9.0, -9.0, 0.5, -0.5

    .text
    .globl _start
    .type _start, %function
_start:
    msr fpsr, xzr
    adrp x1, big
    ldr d12, [x1, :lo12:big]
    adrp x1, tiny
    ldr d5, [x1, :lo12:tiny]
    adrp x1, grow
    ldr q7, [x1, :lo12:grow]
    adrp x1, start
    ldr q6, [x1, :lo12:start]
    fmov d0, #1.0
    fmov d2, #0.5
    movi d4, #0
    mov x19, #40
    mov x23, #0
1:  fmul d1, d0, d2
    fmul d0, d0, d12          // infinite from the 31st time on
    fadd d0, d0, d1
    fmul d3, d5, d2           // below the smallest normal
    fadd d5, d5, d3
    fmul v6.4s, v6.4s, v7.4s  // lane 0 overflows, lane 3 shrinks
    fcmp d0, d5
    cset x22, gt
    add x23, x23, x22
    cmp x19, #20
    b.ne 2f
    bl scale                  // d4 = d5 * d2 + d4
2:  subs x19, x19, #1
    b.ne 1b
    fadd d1, d1, d4
    fmov x0, d0
    bl print
    fmov x0, d1
    bl print
    fmov x0, d3
    bl print
    fmov x0, d5
    bl print
    mov x0, v6.d[0]
    bl print
    mov x0, v6.d[1]
    bl print
    mov x0, x23
    bl print
    mrs x0, fpsr
    bl print
    // Round toward zero, set here and by a callee, then flush to zero, in
    // the middle of the function, each right after a word that opened the
    // gate.
    msr fpsr, xzr
    mrs x20, fpcr
    fmov d13, #1.0
    fmov d14, #10.0
    fdiv d19, d13, d14        // sets FPSR.IXC: the gate opens
    mov x21, #0xc00000
    orr x21, x20, x21
    msr fpcr, x21             // round toward zero
    fdiv d11, d13, d14
    fmul v15.4s, v7.4s, v6.4s
    msr fpcr, x20
    fdiv d17, d13, d14
    orr x0, x20, #0xc00000
    bl set_fpcr               // round toward zero again
    fdiv d18, d13, d14
    mov x21, #0x1000000
    orr x21, x20, x21
    msr fpcr, x21             // flush to zero
    adrp x1, tiny
    ldr d9, [x1, :lo12:tiny]
    fmul d9, d9, d2           // flushed to zero
    fadd d10, d9, d2
    msr fpcr, x20
    fmov x0, d9
    bl print
    fmov x0, d10
    bl print
    fmov x0, d11
    bl print
    fmov x0, d19
    bl print
    fmov x0, d17
    bl print
    fmov x0, d18
    bl print
    mov x0, v15.d[0]
    bl print
    mov x0, v15.d[1]
    bl print
    mrs x0, fpsr
    bl print
    msr fpsr, xzr
    adrp x1, factor
    ldr q0, [x1, :lo12:factor]
    mov x3, #0
    bl saxpy_rows
    mov x0, #0xc00000
    orr x0, x20, x0
    msr fpcr, x0              // round toward zero
    mov x3, #0
    bl saxpy_rows
    msr fpcr, x20
    movz x3, #0x5a00, lsl #48 // tagged pointers: outside the window
    bl saxpy_rows
    bl saxpy_cases
    bl vector_summaries
    mov x0, #0
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

// d4 += d5 * d2, with the product's register written too.
    .type scale, %function
scale:
    fmul d16, d5, d2
    fadd d4, d4, d16
    ret
    .size scale, . - scale

// y = v0 * x + y over the six rows (their addresses tagged with x3), twice,
// then prints the rows and FPSR.
    .type saxpy_rows, %function
saxpy_rows:
    mov x24, x30
    adrp x1, ys
    add x1, x1, :lo12:ys
    adrp x2, xs
    add x2, x2, :lo12:xs
    orr x1, x1, x3
    orr x2, x2, x3
    mov x0, #0
1:  ldr q1, [x2, x0]
    ldr q2, [x1, x0]
    fmul v1.4s, v0.4s, v1.4s
    fadd v1.4s, v1.4s, v2.4s
    str q1, [x1, x0]
    add x0, x0, #16
    cmp x0, #96
    b.ne 1b
    bl saxpy_short
    adrp x25, ys
    add x25, x25, :lo12:ys
    mov x26, #12
2:  ldr x0, [x25], #8
    bl print
    subs x26, x26, #1
    b.ne 2b
    mrs x0, fpsr
    bl print
    mov x30, x24
    ret
    .size saxpy_rows, . - saxpy_rows

// The same loop once more over the rows at x1 and x2, in a function of
// fewer than 16 words.
    .type saxpy_short, %function
saxpy_short:
    mov x0, #0
1:  ldr q1, [x2, x0]
    ldr q2, [x1, x0]
    fmul v1.4s, v0.4s, v1.4s
    fadd v1.4s, v1.4s, v2.4s
    str q1, [x1, x0]
    add x0, x0, #16
    cmp x0, #96
    b.ne 1b
    ret
    .size saxpy_short, . - saxpy_short

// The two loops of y = v0 * x + y over xw and yw for each case.
    .type saxpy_cases, %function
saxpy_cases:
    stp x29, x30, [sp, #-16]!
    mrs x28, fpcr
    adrp x19, cases
    add x19, x19, :lo12:cases
    adrp x20, cases_end
    add x20, x20, :lo12:cases_end
1:  bl fill_case
    bl saxpy_short
    mrs x9, nzcv
    bl show_case
    bl fill_case
    bl saxpy_counted
    bl show_case
    bl fill_case
    bl saxpy_fused
    mrs x9, nzcv
    bl show_case
    msr fpcr, x28
    add x19, x19, #24
    cmp x19, x20
    b.ne 1b
    ldp x29, x30, [sp], #16
    ret
    .size saxpy_cases, . - saxpy_cases

// Copies the rows xs4 and ys4 to xw and yw, changes the case's words,
// loads the invariant factor to V0 and sets the case's FPSR and FPCR;
// x1 = yw, x2 = xw.
    .type fill_case, %function
fill_case:
    adrp x10, xs4
    add x10, x10, :lo12:xs4
    adrp x2, xw
    add x2, x2, :lo12:xw
    mov x11, #0
1:  ldr x12, [x10, x11]
    str x12, [x2, x11]
    add x11, x11, #8
    cmp x11, #208
    b.ne 1b
    add x1, x2, #112
    ldp w11, w12, [x19]
    str w12, [x2, x11]
    ldp w11, w12, [x19, #8]
    str w12, [x2, x11]
    ldr q0, [x2, #96]
    ldp w11, w12, [x19, #16]
    orr x12, x28, x12
    msr fpcr, x12
    msr fpsr, x11
    ret
    .size fill_case, . - fill_case

// y = v0 * x + y, a 32-bit count with the pointers stepped beside it, the
// count and a pointer in front of the sum.
    .type saxpy_counted, %function
saxpy_counted:
    mov w9, #0
1:  ldr q1, [x2]
    add w9, w9, #1
    add x2, x2, #16
    ldr q2, [x1]
    fmul v1.4s, v0.4s, v1.4s
    fadd v1.4s, v1.4s, v2.4s
    str q1, [x1]
    add x1, x1, #16
    cmp w9, #6
    b.ne 1b
    mrs x9, nzcv
    ret
    .size saxpy_counted, . - saxpy_counted

// y += v0 * x on doubles, fused, and x * v0 in V1.
    .type saxpy_fused, %function
saxpy_fused:
    mov x0, #0
1:  ldr q1, [x2, x0]
    ldr q2, [x1, x0]
    fmla v2.2d, v0.2d, v1.2d
    fmul v1.2d, v1.2d, v0.2d
    str q2, [x1, x0]
    add x0, x0, #16
    cmp x0, #96
    b.ne 1b
    ret
    .size saxpy_fused, . - saxpy_fused

// Prints yw's rows, V1, V2, x9 (the flags) and FPSR.
    .type show_case, %function
show_case:
    mov x17, x30
    adrp x26, yw
    add x26, x26, :lo12:yw
    mov x27, #12
1:  ldr x0, [x26], #8
    bl print
    subs x27, x27, #1
    b.ne 1b
    fmov x0, d1
    bl print
    mov x0, v1.d[1]
    bl print
    fmov x0, d2
    bl print
    mov x0, v2.d[1]
    bl print
    mov x0, x9
    bl print
    mrs x0, fpsr
    bl print
    mov x30, x17
    ret
    .size show_case, . - show_case

// Calls of callees that write vector registers, each register holding a
// value of this function's before the call; prints them after, then FPSR.
    .type vector_summaries, %function
vector_summaries:
    mov x24, x30
    msr fpsr, xzr
    fmov d1, #1.0
    fmov d3, #10.0
    fdiv d1, d1, d3           // sets FPSR.IXC: the gate opens
    fmov d20, #3.0
    fmov d21, #5.0
    fmov d22, #7.0
    fmov d23, #-1.0
    fmov d28, #9.0
    mov x0, #0
    bl maybe_write_d20        // d20 stays 3.0
    fmov x0, d20
    bl print
    mov x0, #1
    bl maybe_write_d20        // d20 = 2.0
    fmov x0, d20
    bl print
    bl read_d21               // (5.0 + 1.0) * 2
    fmov x0, d21
    bl print
    adrp x1, tiny
    ldr d5, [x1, :lo12:tiny]
    fmov d2, #0.5
    bl tiny_d22               // below the smallest normal, to zero
    fmov x0, d22
    bl print
    adrp x1, nan_lane
    ldr q24, [x1, :lo12:nan_lane]
    adrp x1, pair
    ldr q25, [x1, :lo12:pair]
    bl nan_v23                // a NaN in lane 1
    mov x0, v23.d[0]
    bl print
    mov x0, v23.d[1]
    bl print
    fmov d29, #1.5
    bl run_d28                // the run kept
    fmov x0, d28
    bl print
    fmov x0, d30
    bl print
    fmov d28, #9.0
    fmov d30, #-9.0
    fmov d29, d5
    bl run_d28                // a tiny product: the words one by one
    fmov x0, d28
    bl print
    fmov x0, d30
    bl print
    adrp x1, halves
    ldr q26, [x1, :lo12:halves]
    fmov d27, #2.0
    fmov d4, #-2.0
    mov x19, #3
1:  fmul d27, d27, d2
    ins v26.d[0], v27.d[0]    // keeps lane 1
    fadd v26.2d, v26.2d, v26.2d
    fmul d31, d27, d27
    mov d4, v26.d[1]          // writes d4 whole
    fadd d4, d4, d31
    subs x19, x19, #1
    b.ne 1b
    mov x0, v26.d[0]
    bl print
    mov x0, v26.d[1]
    bl print
    fmov x0, d4
    bl print
    mrs x0, fpsr
    bl print
    // Quotients whose divisors overflow, or are a NaN, in one run: 0.1 /
    // (1e200 * 1e200), 0 / that, 0.1 / (0 * that).
    msr fpsr, xzr
    fmov d1, #1.0
    fmov d3, #10.0
    fdiv d1, d1, d3           // sets FPSR.IXC: the gate opens
    adrp x1, huge
    ldr d13, [x1, :lo12:huge]
    movi d17, #0
    fmul d14, d13, d13
    fdiv d15, d1, d14
    fdiv d18, d17, d14
    fmul d19, d17, d14
    fdiv d20, d1, d19
    fmov x0, d15
    bl print
    fmov x0, d18
    bl print
    fmov x0, d20
    bl print
    mrs x0, fpsr
    bl print
    // Products and quotients of values not negative in one run: (a*a +
    // a*a) times its root, (a*a + a*a) / ((b*b)*(b*b)), the root of c times
    // a*a + a*a, and (a - b) times a*a + a*a; below the smallest normal
    // from a = 1e-106 and c = -0, all normal from 1e-10 and 4. Prints the
    // four results and FPSR for each.
    adrp x9, signs_known
    add x9, x9, :lo12:signs_known
    mov x10, #2
1:  msr fpsr, xzr
    fmov d3, #10.0
    fdiv d3, d1, d3           // sets FPSR.IXC: the gate opens
    mov x11, x9               // ends the run in front
    ldr d7, [x11]
    ldr d16, [x11, #8]
    ldr d17, [x11, #16]
    fmul d8, d7, d7
    fmul d9, d7, d7
    fadd d8, d8, d9
    fsqrt d9, d8
    fmul d10, d8, d9
    fmul d12, d16, d16
    fmul d12, d12, d12
    fdiv d11, d8, d12
    fsqrt d18, d17
    fmul d19, d18, d8
    fsub d20, d7, d16
    fmul d20, d20, d8         // a - b < 0 times a*a + a*a: its magnitude taken
    fmov x0, d10
    bl print
    fmov x0, d20
    bl print
    fmov x0, d11
    bl print
    fmov x0, d19
    bl print
    mrs x0, fpsr
    bl print
    add x9, x9, #24
    subs x10, x10, #1
    b.ne 1b
    mov x30, x24
    ret
    .size vector_summaries, . - vector_summaries

// d20 = 2.0 where x0 is not zero.
    .type maybe_write_d20, %function
maybe_write_d20:
    cbz x0, 1f
    fmov d20, #2.0
1:  ret
    .size maybe_write_d20, . - maybe_write_d20

// d21 = (d21 + 1.0) * 2: read before it is written.
    .type read_d21, %function
read_d21:
    fmov d1, #1.0
    fadd d21, d21, d1
    fadd d21, d21, d21
    ret
    .size read_d21, . - read_d21

    .type tiny_d22, %function
tiny_d22:
    fmul d22, d5, d5
    ret
    .size tiny_d22, . - tiny_d22

    .type nan_v23, %function
nan_v23:
    fmul v23.2d, v24.2d, v25.2d
    ret
    .size nan_v23, . - nan_v23

// d28 = d29 * 0.5 + d29, d30 = d28 * 0.5, computed together.
    .type run_d28, %function
run_d28:
    fmul d28, d29, d2
    fadd d28, d28, d29
    fmul d30, d28, d2
    ret
    .size run_d28, . - run_d28

// FPCR = x0.
    .type set_fpcr, %function
set_fpcr:
    msr fpcr, x0
    ret
    .size set_fpcr, . - set_fpcr

// Writes x0 in hexadecimal and a newline; changes x0 to x5 and x8 only.
    .type print, %function
print:
    sub sp, sp, #32
    adrp x3, hex
    add x3, x3, :lo12:hex
    mov x4, #15
1:  and x5, x0, #15
    ldrb w5, [x3, x5]
    strb w5, [sp, x4]
    lsr x0, x0, #4
    subs x4, x4, #1
    b.ge 1b
    mov w5, #10
    strb w5, [sp, #16]
    mov x0, #1
    mov x1, sp
    mov x2, #17
    mov x8, #64               // write
    svc #0
    add sp, sp, #32
    ret
    .size print, . - print
