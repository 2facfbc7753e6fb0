// A leaf function (no calls, x30 untouched) called from several places
// whose code reads different registers of what it writes: directly where
// the code after the call overwrites x2, x3 and d1 before anything reads
// them, directly where it reads x2 after another such leaf and overwrites
// x3 and d1, and through BLR, where all three are read at once; and a
// leaf called in front of a call that returns elsewhere, where the code it
// returns to reads x3 that the call's own way on overwrites. Each printed
// number must be the leaf's.
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"

    .text
    .globl _start
    .type _start, %function
_start:
    mov x0, #5
    bl spread                 // x0 = 6, x1 = 12, x2 = 105, x3 = 1006, d1 = 1.5
    mov x2, #0                // x2, x3 and d1 dead here
    mov x3, #0
    fmov d1, xzr
    add x19, x0, x1           // 18
    mov x0, x19
    bl print_number
    mov x0, #10
    bl spread                 // x0 = 11, x1 = 22, x2 = 110, x3 = 1011, d1 = 1.5
    bl bump                   // x0 = 12, leaves the others alone
    mov x0, x2                // 110: read after the other leaf
    mov x3, #0                // x3 and d1 dead here
    fmov d1, xzr
    bl print_number
    mov x0, #20
    adrp x9, spread
    add x9, x9, :lo12:spread
    blr x9                    // x0 = 21, x1 = 42, x2 = 120, x3 = 1021, d1 = 1.5
    fmov x20, d1              // read at once after an indirect call
    mov x21, x3
    mov x0, x2                // 120
    bl print_number
    mov x0, x21               // 1021
    bl print_number
    lsr x0, x20, #48          // 0x3ff8 of 1.5: 16376
    bl print_number
    mov x0, #30
    bl offset                 // x3 = 1031
    bl return_to_resumed      // does not come back here, where x3 is dead
    mov x3, #0
    mov x0, #99
    b finish
    .size _start, . - _start

    .type return_to_resumed, %function
return_to_resumed:
    adrp x30, resumed
    add x30, x30, :lo12:resumed
    ret
    .size return_to_resumed, . - return_to_resumed

// Where return_to_resumed comes back to: x3 as spread left it.
    .type resumed, %function
resumed:
    mov x0, x3                // 1031
    bl print_number
    bl newline
    mov x0, #0
    b finish
    .size resumed, . - resumed

    .type finish, %function
finish:
    mov x8, #94
    svc #0
    .size finish, . - finish

// x0 + 1, 2 (x0 + 1), x0 + 100, x0 + 1001 and 1.5: five results of one leaf.
    .type spread, %function
spread:
    add x0, x0, #1
    lsl x1, x0, #1
    add x2, x0, #99
    add x3, x0, #1000
    fmov d1, #1.5
    ret
    .size spread, . - spread

// x0 + 1001 into x3 alone.
    .type offset, %function
offset:
    add x3, x0, #1001
    ret
    .size offset, . - offset

    .type bump, %function
bump:
    add x0, x0, #1
    ret
    .size bump, . - bump

#include "print_decimal.inc"
