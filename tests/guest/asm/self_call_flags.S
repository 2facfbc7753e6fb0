// Recursions that call themselves behind a compare and a branch on it: each
// call prints NZCV at its entry, the flags its caller's compare left; the
// last one returns them untouched, and every caller prints them again
// after the call. One walks 32-bit subtractions, one 64-bit additions, at
// the edges of their carries and overflows; one compares on two ways of
// other kinds into one call; one reads Z alone and compares before it
// calls out; one tests instead. Each printed digit must be the one the
// compare left.
    .section .rodata
hex:
    .ascii "0123456789abcdef"
// 32-bit pairs for `cmp w, w`: C and V, N, Z and C, N and C, N and V, N.
pairs32:
    .word 0x80000000, 1
    .word 1, 2
    .word 5, 5
    .word 0xffffffff, 1
    .word 0x7fffffff, 0xffffffff
    .word 0x7ffffffe, 0x7fffffff
// 64-bit pairs for `cmn x, x`: N, Z and C, N and V, Z and C and V, Z and C,
// none.
pairs64:
    .quad -2, 1
    .quad -1, 1
    .quad 0x7fffffffffffffff, 1
    .quad 0x8000000000000000, 0x8000000000000000
    .quad 0xffffffff00000000, 0x100000000
    .quad 1, 2

    .text
    .globl _start
    .type _start, %function
_start:
    mov x20, #6
    adrp x0, pairs32
    add x0, x0, :lo12:pairs32
    cmp x0, x0
    bl walk32                 // 6, then 3 8 6 a 9 8, then 8 six times
    bl newline
    mov x20, #6
    adrp x0, pairs64
    add x0, x0, :lo12:pairs64
    cmp x0, x0
    bl walk64                 // 6, then 8 6 9 7 6 0, then 0 six times
    bl newline
    adrp x0, pairs32
    add x0, x0, :lo12:pairs32
    mov x21, #0
    cmp x0, x0
    bl walk_two_ways          // 6, then 2 0 6 6 8 9, then its own 6 six times
    bl newline
    mov x22, #3
    cmp x22, x22
    bl count_down             // 1 1 0 0 (Z behind x22 = x22, 2 = 2, 1 = 2, 0 = 2)
    bl newline
    mov x23, #3
    cmp x23, x23
    bl test_down              // 6, then 0 4 4
    bl newline
    mov x0, #0
    mov x8, #93
    svc #0
15: mov x0, #1                // never taken
    mov x8, #93
    svc #0
    .size _start, . - _start

// x0: the next pair; x20 the pairs left. Prints the flags at its entry.
    .type walk32, %function
walk32:
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    str x19, [sp, #16]
    mov x19, x0
    mrs x0, nzcv
    bl put_nzcv
    cbz x20, 2f
    sub x20, x20, #1
    ldp w0, w1, [x19], #8
    cmp w0, w1
    mov x0, x19
    b.eq 3f
    bl walk32
    b 4f
3:  bl walk32
4:  mrs x0, nzcv
    bl put_nzcv
2:  ldr x19, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
    .size walk32, . - walk32

    .type walk64, %function
walk64:
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    str x19, [sp, #16]
    mov x19, x0
    mrs x0, nzcv
    bl put_nzcv
    cbz x20, 2f
    sub x20, x20, #1
    ldp x0, x1, [x19], #16
    cmn x0, x1
    mov x0, x19
    b.eq 3f
    bl walk64
    b 4f
3:  bl walk64
4:  mrs x0, nzcv
    bl put_nzcv
2:  ldr x19, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
    .size walk64, . - walk64

// A 32-bit addition's compare on odd passes (x21), a 64-bit
// subtraction's on even ones, into one call.
    .type walk_two_ways, %function
walk_two_ways:
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    str x19, [sp, #16]
    mov x19, x0
    mrs x0, nzcv
    bl put_nzcv
    cmp x21, #6
    b.eq 2f
    ldp w0, w1, [x19], #8
    tbz x21, #0, 5f
    add x21, x21, #1
    cmn w0, w1
    mov x0, x19
    b.vs 6f
    b 6f
5:  add x21, x21, #1
    cmp x0, x1
    mov x0, x19
    b.eq 6f
6:  bl walk_two_ways
    mrs x0, nzcv
    bl put_nzcv
2:  ldr x19, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
    .size walk_two_ways, . - walk_two_ways

// Prints 1 where Z is set, else 0, after a compare of its own (it reads Z
// alone), then calls itself behind a compare of x22 with 3 down to 0.
    .type count_down, %function
count_down:
    cset x0, eq
    cmp x0, #2
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    lsl x0, x0, #28
    bl put_nzcv
    cbz x22, 2f
    sub x22, x22, #1
    cmp x22, #2
    b.hi 2f
    bl count_down
2:  ldp x29, x30, [sp], #16
    ret
    .size count_down, . - count_down

// Calls itself behind a test, whose flags no kept operands give, of x23
// from 2 down to 0 with 2.
    .type test_down, %function
test_down:
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    mrs x0, nzcv
    bl put_nzcv
    cbz x23, 2f
    sub x23, x23, #1
    tst x23, #2
    b.mi 2f
    bl test_down
2:  ldp x29, x30, [sp], #16
    ret
    .size test_down, . - test_down

#include "print_nzcv.inc"
