// Double products d*m in runs that also square d, where the lifted run
// bounds the products by |m| * 2^-511 in place of their magnitudes: scalar
// products and their products by a third value f; the square of another
// value than d; vector products of a pair whose high lane a lane copy
// (MOV Dd, Vn.D[1]) squares, and the copy changed before its square; and
// n-body's pass in a loop, its factor from in front of the loop. The rows
// make d*m underflow while d^2 does not (m tiny, m subnormal), d*m*f
// underflow with m just above and just below 2^-511, d*m tiny only before
// rounding (|d| just above 2^-511, |m| just below), and carry an infinity,
// a signalling NaN and zeros; with FPSR.IXC set (the runs' gate open) and
// clear, and flush to zero. Prints the six result words and FPSR of every
// call.
    .section .rodata
hex:
    .ascii "0123456789abcdef"
    .balign 8
// (FPCR, FPSR) of each turn.
modes:
    .quad 0, 0x10                          // round to nearest, IXC set
    .quad 0, 0                             // IXC clear
    .quad 0x1000000, 0x10                  // flush to zero
modes_end:
// (d, m, f, e) of the scalar kernels.
scalar_rows:
    .quad 0x3ff8000000000000, 0x4004000000000000, 0x3fe8000000000000, 0x3ff0000000000000, 0, 0  // 1.5, 2.5, 0.75
    .quad 0x20b0000000000000, 0x1a70000000000001, 0x3ff0000000000000, 0x3ff0000000000000, 0, 0  // 2^-500, m tiny
    .quad 0x3ff8000000000000, 0x0000000000000003, 0x3ff0000000000000, 0x3ff0000000000000, 0, 0  // m subnormal
    .quad 0x3ff0000000000001, 0x2000000000000001, 0x1a70000000000001, 0x3ff0000000000000, 0, 0  // m above 2^-511, f tiny
    .quad 0x3ff0000000000001, 0x1fffffffffffffff, 0x1a70000000000001, 0x3ff0000000000000, 0, 0  // m below 2^-511, f tiny
    .quad 0x2000000000000001, 0x1ffffffffffffffe, 0x3ff0000000000000, 0x3ff0000000000000, 0, 0  // tiny before rounding
    .quad 0x3ff0000000000000, 0x2000000000000001, 0x3ff0000000000000, 0x3ff0000000000000, 0, 0  // m above 2^-511
    .quad 0x3ff0000000000000, 0x2000000000000001, 0x3fe0000000000000, 0x3ff0000000000000, 0, 0  // and f 0.5
    .quad 0x3ff0000000000000, 0x7ff4000000000000, 0x3ff0000000000000, 0x3ff0000000000000, 0, 0  // a signalling NaN
    .quad 0x7ff0000000000000, 0x3ff0000000000000, 0x3ff0000000000000, 0x3ff0000000000000, 0, 0  // d an infinity
    .quad 0x0000000000000003, 0x3ff8000000000000, 0x3ff0000000000000, 0x3ff0000000000000, 0, 0  // d subnormal
    .quad 0xa0b0000000000000, 0x9a70000000000001, 0xbff0000000000000, 0x3ff0000000000000, 0, 0  // negated, m tiny
    .quad 0, 0x1a70000000000000, 0x3ff0000000000000, 0x3ff0000000000000, 0, 0                   // d zero
scalar_rows_end:
// (dx, dy, m, q) of the vector kernels.
vector_rows:
    .quad 0x3ff8000000000000, 0xc004000000000000, 0x3fe8000000000000, 0x3ff4000000000000, 0, 0
    .quad 0x3ff0000000000000, 0x20b0000000000000, 0x1a70000000000001, 0x3ff0000000000000, 0, 0  // dy*m tiny
    .quad 0x3ff0000000000000, 0x3ff8000000000000, 0x0000000000000003, 0x3ff0000000000000, 0, 0  // m subnormal
    .quad 0x3ff0000000000000, 0x3ff0000000000000, 0x1a70000000000001, 0x20b0000000000000, 0, 0  // d*m*q tiny
    .quad 0x3ff0000000000001, 0x3ff0000000000000, 0x2000000000000001, 0x1a70000000000001, 0, 0  // m above 2^-511
    .quad 0x3ff0000000000001, 0x3ff0000000000000, 0x1fffffffffffffff, 0x1a70000000000001, 0, 0  // m below 2^-511
    .quad 0x2000000000000001, 0x2000000000000001, 0x1ffffffffffffffe, 0x3ff0000000000000, 0, 0  // tiny before rounding
    .quad 0x20b0000000000000, 0x3ff0000000000000, 0x3ff0000000000000, 0x3ff0000000000000, 0, 0  // dx 2^-500
    .quad 0x3ff0000000000000, 0x1a70000000000000, 0x20b0000000000001, 0x3ff0000000000000, 0, 0  // dy^2 and dy*m tiny
    .quad 0x3ff0000000000000, 0x3ff0000000000000, 0x7ff0000000000000, 0x3ff0000000000000, 0, 0  // m an infinity
vector_rows_end:
// (x, y, z, mj, mi, dt) of n-body's pass.
body_rows:
    .quad 0x3ff8000000000000, 0xc004000000000000, 0x3fe0000000000000, 0x3fd0000000000000, 0x4008000000000000, 0x3f847ae147ae147b
    .quad 0x3ff0000000000000, 0x20b0000000000000, 0x3ff0000000000000, 0x1a70000000000001, 0x3ff0000000000000, 0x3ff0000000000000
    .quad 0x3ff0000000000000, 0x3ff0000000000000, 0x3ff0000000000000, 0x3ff0000000000000, 0x0000000000000003, 0x3ff0000000000000
    .quad 0x3ff0000000000000, 0x3ff0000000000000, 0x3ff0000000000000, 0x2000000000000001, 0x2000000000000001, 0x1a70000000000001
    .quad 0x3ff0000000000000, 0x3ff0000000000000, 0x3ff0000000000000, 0x1fffffffffffffff, 0x1fffffffffffffff, 0x1a70000000000001
    .quad 0x20b0000000000000, 0x3ff0000000000000, 0x3ff0000000000000, 0x3ff0000000000000, 0x1a70000000000001, 0x3ff0000000000000
body_rows_end:

    .bss
    .balign 16
out:
    .skip 48
// The body the pass takes its differences from: at zero, its mass the
// row's mj.
body:
    .skip 32

    .text
    .globl _start
    .type _start, %function
_start:
    adrp x22, modes
    add x22, x22, :lo12:modes
1:  adrp x1, scalar_terms
    add x1, x1, :lo12:scalar_terms
    adrp x19, scalar_rows
    add x19, x19, :lo12:scalar_rows
    adrp x26, scalar_rows_end
    add x26, x26, :lo12:scalar_rows_end
    bl table
    adrp x1, other_square
    add x1, x1, :lo12:other_square
    adrp x19, scalar_rows
    add x19, x19, :lo12:scalar_rows
    bl table
    adrp x1, vector_terms
    add x1, x1, :lo12:vector_terms
    adrp x19, vector_rows
    add x19, x19, :lo12:vector_rows
    adrp x26, vector_rows_end
    add x26, x26, :lo12:vector_rows_end
    bl table
    adrp x1, copy_changed
    add x1, x1, :lo12:copy_changed
    adrp x19, vector_rows
    add x19, x19, :lo12:vector_rows
    bl table
    adrp x1, body_pass
    add x1, x1, :lo12:body_pass
    adrp x19, body_rows
    add x19, x19, :lo12:body_rows
    adrp x26, body_rows_end
    add x26, x26, :lo12:body_rows_end
    bl table
    add x22, x22, #16
    adrp x0, modes_end
    add x0, x0, :lo12:modes_end
    cmp x22, x0
    b.ne 1b
    mov x0, #0
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

// Runs the kernel at x1 on each row from x19 to x26 under the mode at x22,
// printing the six words it leaves at out and FPSR after each.
    .type table, %function
table:
    mov x20, x30
    mov x21, x1
1:  adrp x24, out
    add x24, x24, :lo12:out
    stp xzr, xzr, [x24]
    stp xzr, xzr, [x24, #16]
    stp xzr, xzr, [x24, #32]
    ldp x9, x10, [x22]
    msr fpcr, x9
    msr fpsr, x10
    mov x0, x19
    mov x1, x24
    blr x21
    mrs x23, fpsr
    msr fpcr, xzr
    mov x25, #0
2:  ldr x0, [x24, x25]
    bl print
    add x25, x25, #8
    cmp x25, #48
    b.ne 2b
    mov x0, x23
    bl print
    add x19, x19, #48
    cmp x19, x26
    b.ne 1b
    mov x30, x20
    ret
    .size table, . - table

// Each kernel: x0 the row, x1 the results.
// d^2, d*m, d*m*f, d^2*f, e^2 and e*m: the two products by m share one
// term, the two by f one scaling.
    .type scalar_terms, %function
scalar_terms:
    ldp d0, d1, [x0]
    ldp d2, d8, [x0, #16]
    fmul d3, d0, d0
    fmul d9, d8, d8
    fmul d4, d0, d1
    fmul d10, d8, d1
    fmul d5, d4, d2
    fmul d6, d3, d2
    stp d3, d4, [x1]
    stp d5, d6, [x1, #16]
    stp d9, d10, [x1, #32]
    ret
    .size scalar_terms, . - scalar_terms

// f^2 in place of d^2: d*m keeps its own magnitude, and so does e*m.
    .type other_square, %function
other_square:
    ldp d0, d1, [x0]
    ldp d2, d8, [x0, #16]
    fmul d3, d2, d2
    fmul d9, d8, d8
    fmul d4, d0, d1
    fmul d10, d8, d1
    fmul d5, d4, d2
    fmul d6, d3, d2
    stp d3, d4, [x1]
    stp d5, d6, [x1, #16]
    stp d9, d10, [x1, #32]
    ret
    .size other_square, . - other_square

// (dx, dy) times m by element and the product times q, dx^2 and dy^2 (dy
// copied from the pair's high lane) times q.
    .type vector_terms, %function
vector_terms:
    ldr q0, [x0]
    ldp d5, d19, [x0, #16]
    mov d4, v0.d[1]
    fmul d1, d0, d0
    fmul d4, d4, d4
    fmul v3.2d, v0.2d, v5.d[0]
    fmul v3.2d, v3.2d, v19.d[0]
    fmul d6, d1, d19
    fmul d7, d4, d19
    str q3, [x1]
    stp d6, d7, [x1, #16]
    ret
    .size vector_terms, . - vector_terms

// As vector_terms, but the copy of dy changes (dy + 1) before its square.
    .type copy_changed, %function
copy_changed:
    ldr q0, [x0]
    ldp d5, d19, [x0, #16]
    fmov d2, #1.0
    mov d4, v0.d[1]
    fadd d4, d4, d2
    fmul d1, d0, d0
    fmul d4, d4, d4
    fmul v3.2d, v0.2d, v5.d[0]
    fmul v3.2d, v3.2d, v19.d[0]
    fmul d6, d1, d19
    fmul d7, d4, d19
    str q3, [x1]
    stp d6, d7, [x1, #16]
    ret
    .size copy_changed, . - copy_changed

// n-body's pass of body i (the row's position and mass mi) against a body
// j at zero of mass mj, twice in a loop: mi and its pair from in front of
// the loop, mj loaded in it. Leaves (dx, dy)*mj*q, dz*mj*q, dz*mi*q and
// (dx, dy)*mi*q.
    .type body_pass, %function
body_pass:
    adrp x2, body
    add x2, x2, :lo12:body
    ldr x3, [x0, #24]
    stp xzr, xzr, [x2]
    stp xzr, x3, [x2, #16]
    ldr q18, [x0]
    ldr d16, [x0, #16]
    ldp d7, d19, [x0, #32]
    dup v17.2d, v7.d[0]
    mov w3, #2
1:  ldr q0, [x2]
    ldr d2, [x2, #16]
    ldr d3, [x2, #24]
    fsub v0.2d, v18.2d, v0.2d
    fsub d2, d16, d2
    mov d4, v0.d[1]
    fmul d1, d0, d0
    fmul d22, d2, d2
    fmul d21, d2, d3
    fmul v3.2d, v0.2d, v3.d[0]
    fmul d2, d2, d7
    fmul d4, d4, d4
    fmul v0.2d, v17.2d, v0.2d
    fadd d1, d1, d4
    fadd d1, d1, d22
    fsqrt d4, d1
    fmul d1, d1, d4
    fdiv d1, d19, d1
    fmul v3.2d, v3.2d, v1.d[0]
    fmul d4, d21, d1
    fmul d2, d2, d1
    fmul v0.2d, v0.2d, v1.d[0]
    str q3, [x1]
    stp d4, d2, [x1, #16]
    str q0, [x1, #32]
    subs w3, w3, #1
    b.ne 1b
    ret
    .size body_pass, . - body_pass

#include "print_hex.inc"
