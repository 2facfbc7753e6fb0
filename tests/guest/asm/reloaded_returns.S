// A leaf that saves x30 in its frame, stores through a pointer it is given
// and reloads x30 before returning (so it may return elsewhere), called from
// several places whose code reads different registers of what it writes:
// where the code after the call overwrites x2 and reads x3, where it reads
// x2, and after another leaf that writes x4 which the code after the call
// overwrites, given the address of its own saved x30 and the address of
// `landing`, which reads x2, x3, x4 and x7 as the leaves left them (every
// call's own code overwrites x7). Each printed number must be the leaves'.
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"

    .data
cell:
    .quad 0

    .text
    .globl _start
    .type _start, %function
_start:
    adrp x19, cell
    add x19, x19, :lo12:cell
    mov x0, x19
    mov x1, #7
    mov x6, #7
    bl keeper                 // x2 = 107, x3 = 1007, x7 = 14, cell = 7
    mov x2, #0                // x2 and x7 dead here
    mov x7, #0
    mov x0, x3
    bl print_number           // 1007
    mov x0, x19
    mov x1, #8
    mov x6, #8
    bl keeper                 // x2 = 108, x3 = 1008, x7 = 15, cell = 8
    mov x20, x2
    mov x3, #0                // x3 and x7 dead here
    mov x7, #0
    mov x0, x20
    bl print_number           // 108
    ldr x0, [x19]
    bl print_number           // 8
    mov x0, #40
    bl plus_two               // x4 = 42
    sub x0, sp, #8            // where keeper saves x30
    adrp x1, landing
    add x1, x1, :lo12:landing
    mov x6, #9
    bl keeper                 // x2 = 109, x3 = 1009, x7 = 16; goes on at landing
    mov x2, #0                // never reached: x2, x3, x4 and x7 dead here
    mov x3, #0
    mov x4, #0
    mov x7, #0
    mov x0, #99
    b finish
    .size _start, . - _start

// Where keeper's third call comes back to.
    .type landing, %function
landing:
    mov x20, x3
    mov x21, x4
    mov x22, x7
    mov x0, x2
    bl print_number           // 109
    mov x0, x20
    bl print_number           // 1009
    mov x0, x21
    bl print_number           // 42
    mov x0, x22
    bl print_number           // 16
    bl newline
    mov x0, #0
    b finish
    .size landing, . - landing

    .type finish, %function
finish:
    mov x8, #94
    svc #0
    .size finish, . - finish

// x2 = x6 + 100, x3 = x6 + 1000, x7 = x6 + 7 and x1 stored at x0, with x30
// saved and reloaded around the store.
    .type keeper, %function
keeper:
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    add x2, x6, #100
    add x3, x6, #1000
    add x7, x6, #7
    str x1, [x0]
    ldp x29, x30, [sp], #16
    ret
    .size keeper, . - keeper

// x4 = x0 + 2: a leaf that leaves x30 alone.
    .type plus_two, %function
plus_two:
    add x4, x0, #2
    ret
    .size plus_two, . - plus_two

#include "print_decimal.inc"
