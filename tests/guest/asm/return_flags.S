// A function that saves x30, calls out and returns the flags of four ways
// joining at its one return: a compare and conditional compares (whose
// condition holds, and fails) whose branches test them, and its callee's
// flags.
// Its direct calls overwrite the flags before anything reads them; the
// same four ways then return, through a return address set by hand, to
// code that reads the flags at once; so does a byte-copy loop's last compare,
// on the way where the copy is made at once, and each of two returns that
// store the same registers after compares of their own. Each printed NZCV
// must be the one the way left.
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"

    .bss
copied:
    .skip 16

    .text
    .globl _start
    .type _start, %function
_start:
    mov x19, #1
1:  mov x0, x19
    bl judge                  // the flags are dead here
    cmp x0, #0
    cset x20, eq
    add x0, x0, x20
    bl print_number
    add x19, x19, #1
    cmp x19, #5
    b.ne 1b
    mov x0, #1
    adrp x30, flags_1
    add x30, x30, :lo12:flags_1
    b judge
    .size _start, . - _start

    .type flags_1, %function
flags_1:
    mrs x0, nzcv
    lsr x0, x0, #28           // 8: 3 - 5
    bl print_number
    mov x0, #2
    adrp x30, flags_2
    add x30, x30, :lo12:flags_2
    b judge
    .size flags_1, . - flags_1

    .type flags_2, %function
flags_2:
    mrs x0, nzcv
    lsr x0, x0, #28           // 6: 4 - 4, the condition held
    bl print_number
    mov x0, #3
    adrp x30, flags_3
    add x30, x30, :lo12:flags_3
    b judge
    .size flags_2, . - flags_2

    .type flags_3, %function
flags_3:
    mrs x0, nzcv
    lsr x0, x0, #28           // 9: the condition failed
    bl print_number
    mov x0, #4
    adrp x30, flags_4
    add x30, x30, :lo12:flags_4
    b judge
    .size flags_3, . - flags_3

    .type flags_4, %function
flags_4:
    mrs x0, nzcv
    lsr x0, x0, #28           // 2: the callee's 9 - 8
    bl print_number
    adrp x0, copied
    add x0, x0, :lo12:copied
    adrp x1, digits
    add x1, x1, :lo12:digits
    mov x2, #0
    bl copy_digits            // the flags are dead here
    cmp x0, #0
    adrp x0, copied
    add x0, x0, :lo12:copied
    adrp x1, digits
    add x1, x1, :lo12:digits
    mov x2, #7
    adrp x30, flags_5
    add x30, x30, :lo12:flags_5
    b copy_digits
    .size flags_4, . - flags_4

    .type flags_5, %function
flags_5:
    mrs x0, nzcv
    lsr x0, x0, #28           // 6: the copy loop's last compare, 7 - 7
    bl print_number
    adrp x1, copied
    add x1, x1, :lo12:copied
    mov x2, #7
    bl write_out              // 0123456
    bl newline
    mov x0, #1
    bl two_returns            // the flags are dead here
    cmp x0, #0
    mov x0, #1
    adrp x30, flags_6
    add x30, x30, :lo12:flags_6
    b two_returns
    .size flags_5, . - flags_5

    .type flags_6, %function
flags_6:
    mrs x0, nzcv
    lsr x0, x0, #28           // 8: 1 - 5
    bl print_number
    mov x0, #0
    bl two_returns            // the flags are dead here
    cmp x0, #0
    mov x0, #0
    adrp x30, flags_7
    add x30, x30, :lo12:flags_7
    b two_returns
    .size flags_6, . - flags_6

    .type flags_7, %function
flags_7:
    mrs x0, nzcv
    lsr x0, x0, #28           // 2: -1 + 7
    bl print_number
    bl newline
    mov x0, #0
    mov x8, #94
    svc #0
    .size flags_7, . - flags_7

// Returns 10 after comparing x0 with 5 where x0 is not 0, else 20 after
// adding 7 to x9 (-1); both write x9 and x0.
    .type two_returns, %function
two_returns:
    mov x9, #-1
    cbz x0, 8f
    cmp x0, #5
    b.eq 9f
    mov x0, #10
    ret
8:  cmn x9, #7
    b.eq 9f
    mov x0, #20
    ret
9:  mov x0, #0                // never taken
    ret
    .size two_returns, . - two_returns

// Copies x2 bytes from x1 to x0 through a byte loop, after a call whose
// flags are the only ones where x2 is 0.
    .type copy_digits, %function
copy_digits:
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    mov x3, #0
    bl bump                   // x0 - 8: 2
    cbz x2, 7f
6:  ldrb w4, [x1, x3]
    strb w4, [x0, x3]
    add x3, x3, #1
    cmp x3, x2
    b.ne 6b
7:  ldp x29, x30, [sp], #16
    ret
    .size copy_digits, . - copy_digits

// x0 selects the way; returns 10, 20, 30 or 40 in x0.
    .type judge, %function
judge:
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    mov x9, x0
    cmp x9, #1
    b.eq 2f
    cmp x9, #2
    b.eq 3f
    cmp x9, #3
    b.eq 4f
    mov x0, #9
    bl bump
    mov x0, #40
    b 5f
2:  mov x0, #3
    cmp x0, #5
    b.eq 6f
    mov x0, #10
    b 5f
3:  mov x0, #4
    ccmp x0, #4, #9, eq
    b.ne 6f
    mov x0, #20
    b 5f
4:  mov x0, #4
    ccmp x0, #4, #9, ne
    b.eq 6f
    mov x0, #30
5:  ldp x29, x30, [sp], #16
    ret
6:  mov x0, #0                // never taken
    b 5b
    .size judge, . - judge

    .type bump, %function
bump:
    cmp x0, #8
    ret
    .size bump, . - bump

#include "print_decimal.inc"
