// A leaf whose callers read the registers it leaves, behind a long last
// run of guest stores: the lifter stores each such copy to the record
// behind the run's last word that changes it, or at the run's top where the
// run leaves it alone. `tail` writes x3 once before its stores, x4 before
// them and again between them, and x5 on two ways that join at the run's
// top (a store moved above the join would miss the other way); x6 and x7
// it changes behind the last store, where their stores stay at the return.
// Both calls, one for each way, print what the registers hold after the
// return and a hash of the words stored.
    .section .rodata
hex:
    .ascii "0123456789abcdef"

    .bss
    .balign 16
words:
    .skip 64

    .text
    .globl _start
    .type _start, %function
_start:
    mov x19, #0
1:  adrp x0, words
    add x0, x0, :lo12:words
    mov x1, x19
    mov x5, #0x5a            // what the record holds of x5 before the call
    bl tail
    mov x20, x3
    mov x21, x4
    mov x22, x5
    mov x23, x6
    mov x24, x7
    mov x0, x20
    bl print
    mov x0, x21
    bl print
    mov x0, x22
    bl print
    mov x0, x23
    bl print
    mov x0, x24
    bl print
    bl hash
    bl print
    add x19, x19, #1
    cmp x19, #2
    b.ne 1b
    mov x0, #0
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

// x0 the words, x1 the way (0 or not): writes x3 to x7 and sixteen words.
    .type tail, %function
tail:
    mov x3, #0x33
    cbz x1, 1f
    mov x5, #0x51
    b 2f
1:  mov x5, #0x50
2:  mov x4, #0x40
    mov x9, #0x900
    str x3, [x0]
    add x4, x4, #1
    str x4, [x0, #8]
    add x9, x9, x5
    str x9, [x0, #16]
    eor x10, x9, x3, lsl #8
    str x10, [x0, #24]
    add x11, x10, x4, lsl #16
    str x11, [x0, #32]
    eor x12, x11, x5, lsl #24
    str x12, [x0, #40]
    add x13, x12, x9
    str x13, [x0, #48]
    mov x7, #0x70
    eor x14, x13, x10
    str x14, [x0, #56]
    add x7, x7, x1
    add x6, x14, #6
    ret
    .size tail, . - tail

// The sum of the eight words, each turned by its place.
    .type hash, %function
hash:
    adrp x1, words
    add x1, x1, :lo12:words
    mov x0, #0
    mov x2, #0
1:  ldr x3, [x1, x2, lsl #3]
    ror x0, x0, #7
    add x0, x0, x3
    add x2, x2, #1
    cmp x2, #8
    b.ne 1b
    ret
    .size hash, . - hash

#include "print_hex.inc"
