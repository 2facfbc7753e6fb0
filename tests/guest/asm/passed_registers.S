// Registers a callee leaves unwritten on some of its ways, where the code
// after its calls overwrites them: they count as read by the call only where
// the callee may come out elsewhere than at the call's next word without
// writing them, or where the call's code comes out elsewhere itself.
// `pass` writes x5 and x7 on its first way and returns; on its second it
// leaves them alone and returns to the address it is given in x1,
// `landing`, which prints the first call's. `saver` does the same behind a
// saved x30 that its second way overwrites in its frame, through a pointer,
// with the address of `landing_saved`. `six` writes x6 and x7 and returns;
// `hop` writes neither and returns to `landing_six`, which prints six's.
// (A return tests where it goes only where that spares two stores.) Each
// printed number must be the functions'.
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"

    .text
    .globl _start
    .type _start, %function
_start:
    mov x5, #1
    mov x7, #1
    mov x0, #0
    bl pass                   // x5 = 42, x7 = 52
    mov x0, #1
    adrp x1, landing
    add x1, x1, :lo12:landing
    bl pass                   // x5 and x7 kept; goes on at landing
    mov x5, #0                // never reached: x5 and x7 dead here
    mov x7, #0
    mov x0, #99
    b finish
    .size _start, . - _start

    .type landing, %function
landing:
    mov x20, x7
    mov x0, x5
    bl print_number           // 42
    mov x0, x20
    bl print_number           // 52
    mov x5, #2
    mov x7, #2
    mov x0, #0
    bl saver                  // x5 = 43, x7 = 53
    mov x0, #1
    sub x1, sp, #8            // where saver saves x30
    adrp x2, landing_saved
    add x2, x2, :lo12:landing_saved
    bl saver                  // x5 and x7 kept; goes on at landing_saved
    mov x5, #0                // never reached: x5 and x7 dead here
    mov x7, #0
    mov x0, #98
    b finish
    .size landing, . - landing

    .type landing_saved, %function
landing_saved:
    mov x20, x7
    mov x0, x5
    bl print_number           // 43
    mov x0, x20
    bl print_number           // 53
    mov x6, #3
    mov x7, #3
    bl six                    // x6 = 66, x7 = 76
    adrp x1, landing_six
    add x1, x1, :lo12:landing_six
    bl hop                    // goes on at landing_six
    mov x6, #0                // never reached: x6 and x7 dead here
    mov x7, #0
    mov x0, #97
    b finish
    .size landing_saved, . - landing_saved

    .type landing_six, %function
landing_six:
    mov x20, x7
    mov x0, x6
    bl print_number           // 66
    mov x0, x20
    bl print_number           // 76
    bl newline
    mov x0, #0
    b finish
    .size landing_six, . - landing_six

    .type finish, %function
finish:
    mov x8, #94
    svc #0
    .size finish, . - finish

// x0 zero: x5 = 42, x7 = 52 and back; else both kept and on at x1.
    .type pass, %function
pass:
    cbnz x0, 1f
    mov x5, #42
    mov x7, #52
    ret
1:  mov x30, x1
    ret
    .size pass, . - pass

// x0 zero: x5 = 43, x7 = 53; else both kept and x2 stored at x1; x30
// saved and reloaded around both.
    .type saver, %function
saver:
    stp x29, x30, [sp, #-16]!
    cbnz x0, 1f
    mov x5, #43
    mov x7, #53
    b 2f
1:  str x2, [x1]
2:  ldp x29, x30, [sp], #16
    ret
    .size saver, . - saver

// x6 = 66, x7 = 76: a leaf that leaves x30 alone.
    .type six, %function
six:
    mov x6, #66
    mov x7, #76
    ret
    .size six, . - six

// On at x1, every other register kept.
    .type hop, %function
hop:
    mov x30, x1
    ret
    .size hop, . - hop

#include "print_decimal.inc"
