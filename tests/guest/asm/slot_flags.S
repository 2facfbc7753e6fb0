// A plain function (it sets the flags before it reads them and touches only
// the registers a callee may clobber) called through a register from a site
// whose code writes the flags first, one whose code reads them at once and
// one whose code calls a function that reads them first; then, after the
// first kind of site, entered by a jump with a return address set by hand
// to code that reads them. Each site runs twice, so that its slot holds the
// function the second time. In front of every site but the first the
// record's flags are set to 15, so a return that did not store the callee's
// flags would print 15.
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"

    .text
    .globl _start
    .type _start, %function
_start:
    adr x28, compare_five
    mov x19, #2
1:  mov x0, #3
    blr x28                   // the flags are dead here
    cmp x0, #1
    cset x0, eq               // 1: 3 is below 5
    bl print_number
    bl set_flags_15
    mov x0, #9
    blr x28
    mrs x0, nzcv
    lsr x0, x0, #28           // 2: 9 - 5
    bl print_number
    bl set_flags_15
    mov x0, #5
    blr x28
    bl show_flags             // 6: 5 - 5
    subs x19, x19, #1
    b.ne 1b
    mov x0, #3
    blr x28                   // the flags are dead here
    cmp x0, #0
    bl set_flags_15
    mov x0, #4
    adr x30, by_hand
    br x28
    .size _start, . - _start

    .type by_hand, %function
by_hand:
    mrs x0, nzcv
    lsr x0, x0, #28           // 8: 4 - 5
    bl print_number
    bl newline
    mov x0, #0
    mov x8, #94
    svc #0
    .size by_hand, . - by_hand

// Plain: 1 where x0 is below 5, the flags of x0 - 5.
    .type compare_five, %function
compare_five:
    cmp x0, #5
    cset x0, lt
    ret
    .size compare_five, . - compare_five

    .type set_flags_15, %function
set_flags_15:
    mov x0, #0xf0000000
    msr nzcv, x0
    ret
    .size set_flags_15, . - set_flags_15

// Prints the flags it was called with.
    .type show_flags, %function
show_flags:
    mrs x0, nzcv
    lsr x0, x0, #28
    b print_number            // tail call
    .size show_flags, . - show_flags

#include "print_decimal.inc"
