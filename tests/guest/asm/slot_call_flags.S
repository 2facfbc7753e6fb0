// One call through a register reached from a compare and from both outcomes
// of a conditional compare, calling a function that prints the four flags
// it was called with (it reads them first, so it is not plain). The flags
// at the call come from whichever word set them on the way there; each case
// runs twice, so that the site's slot holds the function the second time.
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"

    .text
    .globl _start
    .type _start, %function
_start:
    adr x28, show_flags
    mov x19, #2
1:  mov x0, #0
    mov x1, #5
    mov x2, #3
    bl via                    // 8: 3 - 5
    mov x0, #0
    mov x1, #7
    mov x2, #7
    bl via                    // 6: 7 - 7
    mov x0, #1
    mov x3, #1
    mov x1, #5
    mov x2, #5
    bl via                    // 6: 5 - 5, the condition holds
    mov x0, #1
    mov x3, #1
    mov x1, #0x8000000000000000
    mov x2, #1
    bl via                    // 3: the least number - 1 overflows
    mov x0, #1
    mov x3, #0
    bl via                    // 9: the condition fails
    subs x19, x19, #1
    b.ne 1b
    bl newline
    mov x0, #0
    mov x8, #94
    svc #0
    .size _start, . - _start

// Calls x28 with the flags of "cmp x2, x1" where x0 is 0, else of
// "ccmp x1, x2, #9, ne" after "cmp x3, #0"; each compare also decides a
// branch, whose taken way reaches the call another way.
    .type via, %function
via:
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    cbz x0, 1f
    cmp x3, #0
    ccmp x1, x2, #9, ne
    b.lt 3f
    b 2f
1:  cmp x2, x1
    b.lt 3f
2:  blr x28
    ldp x29, x30, [sp], #16
    ret
3:  add x4, x4, #1            // keeps the flags
    b 2b
    .size via, . - via

// Prints the flags it was called with.
    .type show_flags, %function
show_flags:
    mrs x0, nzcv
    lsr x0, x0, #28
    b print_number            // tail call
    .size show_flags, . - show_flags

#include "print_decimal.inc"
