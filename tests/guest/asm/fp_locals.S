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
// zero. Prints the registers' bits, the rows and FPSR.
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

    .data
    .balign 16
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
