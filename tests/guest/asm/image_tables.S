// Loads and stores through registers that ADRP and ADD set to the image's
// tables, at register indexes: four word tables read by masked indexes
// shifted by two in a counted loop (as a table-driven cipher's rounds), a
// doubleword table at sign-extended W indexes (one negative), the register
// that is the base loaded over, a table 4 KiB further on (an ADD of an
// immediate shifted by 12), stores at indexes read back through another
// register, and a base that two ways in set to two different tables.
// Prints what each function reads.
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"
    .balign 8
t0:
    .word 0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76
t1:
    .word 0x100, 0x2200, 0x300, 0x4400, 0x500, 0x6600, 0x700, 0x8800
    .word 0x900, 0xaa00, 0xb00, 0xcc00, 0xd00, 0xee00, 0xf00, 0x1100
t2:
    .word 0x10000, 0x30000, 0x50000, 0x70000, 0x90000, 0xb0000, 0xd0000, 0xf0000
    .word 0x20000, 0x40000, 0x60000, 0x80000, 0xa0000, 0xc0000, 0xe0000, 0x100000
t3:
    .word 0x1000000, 0x3000000, 0x7000000, 0xf000000, 0x2000000, 0x6000000, 0xe000000, 0x5000000
    .word 0x4000000, 0xc000000, 0x9000000, 0xb000000, 0x8000000, 0xa000000, 0xd000000, 0x0
keys:
    .word 0x0f0e0d0c, 0x01020304, 0x0a0b0c0d, 0x11223344
    .word 0x55667788, 0x99aabbcc, 0x0badf00d, 0x12345678
    .word 0x87654321, 0x0fedcba9, 0x13579bdf, 0x2468ace0
doubles:
    .quad 11, 22, 33
doubles_middle:
    .quad 44, 55, 66

    .data
    .balign 8
cells:
    .quad 0, 0, 0, 0
    .skip 4096 - 32
far:
    .quad 7, 70, 700

    .text
    .globl _start
    .type _start, %function
_start:
    mov x0, #3
    bl rounds
    bl print_number
    bl signed_indexes
    bl print_number
    bl stores_read_back
    bl print_number
    mov x0, #0
    bl two_ways
    bl print_number
    mov x0, #1
    bl two_ways
    bl print_number
    bl newline
    mov x0, #0
    mov x8, #94
    svc #0
    .size _start, . - _start

// x0 rounds (at most 3) of four table lookups per state word, each by a
// masked nibble of another word, and a key word from the table at x6.
    .type rounds, %function
rounds:
    adrp x9, t0
    add x9, x9, :lo12:t0
    add x10, x9, #64
    add x11, x9, #128
    add x12, x9, #192
    adrp x6, keys
    add x6, x6, :lo12:keys
    add x14, x6, x0, lsl #4
    mov w1, #0x1234
    mov w2, #0x5678
    mov w3, #0x9abc
    mov w4, #0xdef0
1:  and x15, x1, #0xf
    ubfx x16, x2, #4, #4
    ubfx x17, x3, #8, #4
    ubfx x18, x4, #12, #4
    and x19, x2, #0xf
    ubfx x20, x3, #4, #4
    ubfx x21, x4, #8, #4
    ubfx x22, x1, #12, #4
    ldr w15, [x9, x15, lsl #2]
    ldr w16, [x10, x16, lsl #2]
    ldr w17, [x11, x17, lsl #2]
    ldr w18, [x12, x18, lsl #2]
    ldr w19, [x9, x19, lsl #2]
    ldr w20, [x10, x20, lsl #2]
    ldr w21, [x11, x21, lsl #2]
    ldr w22, [x12, x22, lsl #2]
    ldp w5, w7, [x6]
    ldp w8, w13, [x6, #8]
    eor w15, w15, w16
    eor w17, w17, w18
    eor w19, w19, w20
    eor w21, w21, w22
    eor w1, w15, w5
    eor w2, w17, w7
    eor w3, w19, w8
    eor w4, w21, w13
    add x6, x6, #16
    cmp x6, x14
    b.ne 1b
    eor w0, w1, w2, ror #8
    eor w0, w0, w3, ror #16
    eor w0, w0, w4, ror #24
    ret
    .size rounds, . - rounds

// Doublewords at W indexes sign-extended from the table's middle, the base
// register loaded over, and a table 4 KiB past the data's start.
    .type signed_indexes, %function
signed_indexes:
    adrp x13, doubles_middle
    add x13, x13, :lo12:doubles_middle
    mov w7, #-2
    ldr x1, [x13, w7, sxtw #3]    // 22
    mov w7, #2
    ldr x2, [x13, w7, sxtw #3]    // 66
    mov x3, #1
    ldr x13, [x13, x3, lsl #3]    // 55
    adrp x8, cells
    add x8, x8, :lo12:cells
    add x8, x8, #1, lsl #12
    ldr x4, [x8, #8]              // 70
    mov x5, #2
    ldr x5, [x8, x5, lsl #3]      // 700
    add x0, x1, x2, lsl #4
    add x0, x0, x13, lsl #8
    add x0, x0, x4, lsl #16
    add x0, x0, x5, lsl #20
    ret
    .size signed_indexes, . - signed_indexes

// Stores at register indexes through x14, read back through x20.
    .type stores_read_back, %function
stores_read_back:
    adrp x14, cells
    add x14, x14, :lo12:cells
    mov x4, #1
    mov w1, #0x4321
    str w1, [x14, x4, lsl #2]
    mov x5, #5
    mov w2, #0x99
    strh w2, [x14, x5, lsl #1]
    mov x6, #12
    mov w3, #0x5a
    strb w3, [x14, x6]
    mov w8, #3
    mov x7, #0x777
    str x7, [x14, w8, uxtw #3]
    adrp x20, cells
    add x20, x20, :lo12:cells
    ldr x0, [x20]                 // 0x4321 << 32
    ldr x1, [x20, #8]             // 0x99 << 16, then 0x5a << 32
    ldr x2, [x20, #24]            // 0x777
    lsr x0, x0, #20
    add x0, x0, x1, lsr #12
    add x0, x0, x2
    ret
    .size stores_read_back, . - stores_read_back

// t0 on the way where x0 is zero, t2 on the other, then one load.
    .type two_ways, %function
two_ways:
    adrp x13, t0
    add x13, x13, :lo12:t0
    cbz x0, 1f
    adrp x13, t2
    add x13, x13, :lo12:t2
1:  mov x7, #5
    ldr w0, [x13, x7, lsl #2]
    ret
    .size two_ways, . - two_ways

#include "print_decimal.inc"
