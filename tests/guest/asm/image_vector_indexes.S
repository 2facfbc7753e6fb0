// Vector loads and stores at a register that an ADRP set to a table plus
// an index register: indexes bounded by UBFIZ, AND, ADD and by a W
// register's NEGS, AND, CSNEG and LSL sign-extended (some below the
// table's middle), in loops whose vector and floating-point words stand
// between the index and its access, and a single-precision run that loads
// a matrix's columns so. Then the same accesses where the index was first
// bounded and then written by a SIMD&FP word (FMOV, UMOV, FCVTZS), chosen
// by a CSEL or taken through an AND that keeps the top byte: those indexes
// carry a tag, which the processor's top byte ignore drops. Prints each
// function's sums and what it stored.
    .section .rodata
hex:
    .ascii "0123456789abcdef"
    .balign 16
table:
    .set k, 1
    .rept 64
    .quad 0x0102030405060708 * k + 0x1111 * k * k
    .set k, k + 1
    .endr
table_middle:
    .rept 64
    .quad 0x0807060504030201 * k + 0x2222 * k
    .set k, k + 1
    .endr
columns:
    .float 1.5, -0.25, 3.0, 0.125, 2.0, 0.5, -1.0, 4.0
    .float 0.75, 1.25, -2.5, 8.0, 0.1, 0.2, 0.3, 0.4
    .float -3.0, 0.0625, 1.0, 2.5, 6.0, -0.75, 0.375, 1.125

    .data
    .balign 16
cells:
    .space 512

    .text
    .globl _start
    .type _start, %function
_start:
    mov x0, #19
    bl bounded_indexes
    bl print_v0
    bl sum_cells
    bl print
    mov x0, #13
    bl signed_indexes
    bl print_v0
    bl sum_cells
    bl print
    fmov s6, #1.0
    fmov s7, #3.0
    fdiv s6, s6, s7           // FPSR.IXC set: the run's fast way
    mov x0, #9
    bl column_run
    bl print_v0
    bl sum_cells
    bl print
    mov x0, #0
    bl tagged_indexes
    bl print_v0
    mov x0, #1
    bl tagged_indexes
    bl print_v0
    bl sum_cells
    bl print
    mrs x0, fpsr
    bl print
    mov x0, #0
    mov x8, #94
    svc #0
    .size _start, . - _start

// x0 passes: v2 gathers the table's quadwords at (i & 7) * 16 and 16 past
// it, each pass stores v2 at cells plus the index and cells plus 256.
    .type bounded_indexes, %function
bounded_indexes:
    adrp x7, table
    add x7, x7, :lo12:table
    adrp x8, cells
    add x8, x8, :lo12:cells
    movi v2.16b, #0
    mov x5, #0
1:  ubfiz x4, x5, #4, #3
    and x9, x5, #0x70
    dup v3.4s, w5
    add x11, x4, #16
    ldr q0, [x7, x4]
    add v2.4s, v2.4s, v3.4s
    ldr q1, [x7, x11]
    add v2.2d, v2.2d, v0.2d
    eor v2.16b, v2.16b, v1.16b
    ldr q4, [x7, x9]
    ext v2.16b, v2.16b, v4.16b, #4
    str q2, [x8, x4]
    add x10, x9, #256
    str q2, [x8, x10]
    ldr d5, [x7, x11]
    add v2.2d, v2.2d, v5.2d
    add x5, x5, #1
    cmp x5, x0
    b.ne 1b
    mov v0.16b, v2.16b
    ret
    .size bounded_indexes, . - bounded_indexes

// The index of skin's bones: b = (i + 5) % 8 by NEGS, AND, CSNEG (negative
// where i + 5 is), times 2 and 2 * b + 1 by LSL and ADD, sign-extended and
// scaled by SBFIZ, read around table_middle; x5 starts at -7.
    .type signed_indexes, %function
signed_indexes:
    adrp x1, table_middle
    add x1, x1, :lo12:table_middle
    adrp x8, cells
    add x8, x8, :lo12:cells
    movi v2.16b, #0
    mov w5, #-7
    mov x6, #0
1:  negs w3, w5
    and w2, w5, #7
    and w3, w3, #7
    csneg w3, w2, w3, mi
    lsl w3, w3, #1
    add w2, w3, #1
    sbfiz x3, x3, #4, #32
    sbfiz x2, x2, #4, #32
    fmov s3, w5
    add x10, x3, #16
    ldr q0, [x1, x3]
    ldr q1, [x1, x2]
    ldr q4, [x1, x10]
    add v2.2d, v2.2d, v0.2d
    eor v2.16b, v2.16b, v1.16b
    add v2.4s, v2.4s, v3.4s
    sub v2.2d, v2.2d, v4.2d
    ubfiz x9, x6, #4, #4
    str q2, [x8, x9]
    add w5, w5, #1
    add x6, x6, #1
    cmp x6, x0
    b.ne 1b
    mov v0.16b, v2.16b
    ret
    .size signed_indexes, . - signed_indexes

// x0 passes of a transform by a column pair (i & 1) * 32 into the columns:
// v0 = col0 * v6[0] + col1 * v6[1] + col2, stored at cells plus i * 16 & 127.
    .type column_run, %function
column_run:
    adrp x7, columns
    add x7, x7, :lo12:columns
    adrp x8, cells
    add x8, x8, :lo12:cells
    fmov s6, #1.5
    fmov s16, #0.25
    ins v6.s[1], v16.s[0]
    mov x5, #0
1:  ubfiz x4, x5, #5, #1
    add x11, x4, #16
    add x10, x4, #32
    ldr q0, [x7, x4]
    ldr q1, [x7, x11]
    fmul v0.4s, v0.4s, v6.s[0]
    ldr q2, [x7, x10]
    fmla v0.4s, v1.4s, v6.s[1]
    fadd v0.4s, v0.4s, v2.4s
    ubfiz x9, x5, #4, #3
    str q0, [x8, x9]
    fadd s6, s6, s16
    add x5, x5, #1
    cmp x5, x0
    b.ne 1b
    ret
    .size column_run, . - column_run

// Indexes bounded first, then tagged: by FMOV and UMOV from a vector, by
// FCVTZS of 2^62, by a CSEL whose second way (x0 = 1) holds a tag, and by
// an AND whose immediate keeps the top byte. Each reaches the table's
// second quadword pair (or its first, for 2^62) through the top byte.
    .type tagged_indexes, %function
tagged_indexes:
    adrp x7, table
    add x7, x7, :lo12:table
    adrp x8, cells
    add x8, x8, :lo12:cells
    mov x9, #16
    movk x9, #0xff00, lsl #48
    fmov d7, x9
    ins v7.d[1], x9
    movi v2.16b, #0
    mov x2, #32
    fmov x2, d7
    ldr q0, [x7, x2]
    add v2.2d, v2.2d, v0.2d
    mov x2, #48
    umov x2, v7.d[0]
    ldr q0, [x7, x2]
    eor v2.16b, v2.16b, v0.16b
    mov x2, #64
    fmov x2, v7.d[1]
    str q2, [x8, x2]
    mov x2, #80
    mov x9, #0x43d0000000000000  // 2^62 as a double
    fmov d5, x9
    fcvtzs x2, d5
    ldr q0, [x7, x2]
    add v2.2d, v2.2d, v0.2d
    mov x3, #16
    mov x4, #0x20
    movk x4, #0x5a00, lsl #48
    cmp x0, #1
    csel x2, x3, x4, ne
    ldr q0, [x7, x2]
    eor v2.16b, v2.16b, v0.16b
    mov x3, #0x30
    movk x3, #0x3c00, lsl #48
    and x2, x3, #0xff000000000000ff
    ldr q0, [x7, x2]
    add v2.2d, v2.2d, v0.2d
    str q2, [x8, x2]
    mov v0.16b, v2.16b
    ret
    .size tagged_indexes, . - tagged_indexes

// The sum of cells' 64 doublewords, each rotated by its index.
    .type sum_cells, %function
sum_cells:
    adrp x1, cells
    add x1, x1, :lo12:cells
    mov x0, #0
    mov x2, #0
1:  ldr x3, [x1, x2, lsl #3]
    ror x3, x3, x2
    add x0, x0, x3
    add x2, x2, #1
    cmp x2, #64
    b.ne 1b
    ret
    .size sum_cells, . - sum_cells

#include "print_hex.inc"
