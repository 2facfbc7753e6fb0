// A leaf of running moments whose return leaves an FCMPE's flags and the
// registers of a run of floating-point words, one of them written by an
// integer word inside the run and read by the next run (`sub x1, x2, #1`
// before `scvtf d2, x1`). Its direct calls overwrite the flags and those
// registers before anything reads them (the first is followed by another
// call of it); the same leaf then returns, through a return address set by
// hand, to code that reads NZCV, FPSR and the registers at once. A second
// leaf returns to a call of a function that reads the flags at its entry.
// One value overflows the moments, so a run's test fails and its words run
// again exactly.
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"
    .balign 8
values:
    .double 3.5, -2.25, 1e300, 0.5

    .bss
    .balign 8
first:
    .skip 24
second:
    .skip 24

    .text
    .globl _start
    .type _start, %function
_start:
    mov x19, #0
1:  adrp x20, values
    add x20, x20, :lo12:values
    ldr d0, [x20, x19, lsl #3]
    adrp x0, first
    add x0, x0, :lo12:first
    bl update                 // the flags, x1 and x2 are dead here
    adrp x0, second
    add x0, x0, :lo12:second
    fneg d0, d0
    bl update                 // and here
    add x19, x19, #1
    cmp x19, #4
    b.ne 1b
    mov x1, #0                // what the leaf left is dead past the loop too
    mov x2, #0
    mov x3, #0
    movi d1, #0
    movi d2, #0
    movi d3, #0
    movi d4, #0
    movi d5, #0
    movi d6, #0
    movi d7, #0
    bl by_hand                // goes on at seen, which exits
2:  b 2b
    .size _start, . - _start

    .type by_hand, %function
by_hand:
    adrp x0, first
    add x0, x0, :lo12:first
    fmov d0, #7.0
    adrp x30, seen
    add x30, x30, :lo12:seen
    b update
    .size by_hand, . - by_hand

    .type seen, %function
seen:
    mrs x0, nzcv
    mov x21, x1               // 3: the count before, less one
    mov x22, x3               // 5: the count after
    fcvtzs x20, d2            // the moments overflowed: the largest
    mrs x19, fpsr             // 21: IOC, OFC and IXC
    lsr x0, x0, #28           // 2: d2 > 7
    bl print_number
    mov x0, x21
    bl print_number
    mov x0, x22
    bl print_number
    mov x0, x20
    bl print_number
    mov x0, #0x9f
    and x0, x19, x0
    bl print_number
    bl newline
    adrp x0, second
    add x0, x0, :lo12:second
    fmov d0, #-3.0
    cmp x0, x0                // NZCV 6, which the leaf's compare replaces
    bl scaled
    bl flags_at_entry         // reads the flags the leaf left
    lsr x0, x0, #28           // 8: the mean < -3
    bl print_number
    bl newline
    mov x0, #0
    mov x8, #94
    svc #0
    .size seen, . - seen

// Welford's update of {mean, m2, count} at x0 by d0; leaves in d2 the
// count before, less one, times the term, and compares it with d0.
    .type update, %function
update:
    ldr x2, [x0, #16]
    ldp d7, d6, [x0]
    add x3, x2, #1
    scvtf d5, x2
    sub x1, x2, #1
    scvtf d1, x3
    fsub d3, d0, d7
    scvtf d2, x1
    fdiv d1, d3, d1
    fmul d4, d3, d1
    fmul d4, d4, d5
    fadd d7, d7, d1
    fadd d6, d6, d4
    fmul d2, d2, d4
    stp d7, d6, [x0]
    str x3, [x0, #16]
    fcmpe d2, d0
    ret
    .size update, . - update

// The same moments, halved: a leaf of its own, whose one direct call is
// followed by a call that reads the flags.
    .type scaled, %function
scaled:
    ldr x2, [x0, #16]
    ldp d7, d6, [x0]
    add x3, x2, #1
    scvtf d1, x3
    fsub d3, d0, d7
    fdiv d1, d3, d1
    fmov d4, #0.5
    fmul d4, d4, d1
    fadd d7, d7, d4
    str d7, [x0]
    str x3, [x0, #16]
    fcmpe d7, d0
    ret
    .size scaled, . - scaled

    .type flags_at_entry, %function
flags_at_entry:
    mrs x0, nzcv
    ret
    .size flags_at_entry, . - flags_at_entry

#include "print_decimal.inc"
