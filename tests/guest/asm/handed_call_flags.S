// A function (hop) that calls another's recursion taking its calls' flags
// (walk, as in handed_flags.S) in a loop, right behind a 32-bit compare:
// the first turn behind `cmp bound, #0`, the others behind `cmp bound,
// turn`; where a compare ends the loop, hop tail-calls walk's bottom.
// walk at a depth of 0 or more returns 0 with its own compare's flags;
// below 0 it is the bottom, which returns 1 with hop's flags unwritten
// where x2 is 0, the same behind a system call (which shows the record and
// takes the flags back from it) where x2 is 2, and compares x2 with 0
// first otherwise. hop returns at once behind a nonzero result.
// Before each call of hop the caller compares other operands, and it reads
// the flags hop leaves through mrs and a conditional branch: each line is
// NZCV, then 1 where LT holds.
    .section .rodata
hex:
    .ascii "0123456789abcdef"

// One case: hop's first depth and bound, walk's bottom's way, and the
// caller's own compare of 0 with `before` in front of the call.
    .macro case depth, bound, bottom, before
    mov x0, #\depth
    mov x1, #\bound
    mov x2, #\bottom
    mov x9, #0
    cmp x9, #\before
    bl hop
    mrs x19, nzcv
    mov x20, #0
    b.ge 1f
    mov x20, #1 << 28
1:  mov x0, x19
    bl put_nzcv
    mov x0, x20
    bl put_nzcv
    bl newline
    .endm

    .text
    .globl _start
    .type _start, %function
_start:
    case -1, 5, 0, 1          // cmp 5, 0 handed to the bottom at once: 20
    case -1, 0, 0, 1          // cmp 0, 0, the pair that packs to zero: 60
    case 1, 2, 0, 0           // the third turn's cmp 2, 2: 60
    case 0, 1, 2, 0           // cmp 1, 1 behind the bottom's system call: 60
    case -1, 3, 1, 5          // the bottom's cmp 1, 0: 20
    case 0, 0, 0, 0           // the tail call behind the loop's cmp 0, 1: 81
    case 0, 0, 2, 0           // the same behind the bottom's system call: 81
    case 0, -1, 0, 1          // the tail call behind the first cmp -1, 0: a1
    mov x0, #0
    mov x8, #93
    svc #0
    .size _start, . - _start

// hop(depth, bound, bottom): walk(depth - turn, -1, bottom) for the turns
// from 0 up to the bound while each returns 0, then walk(-1, -1, bottom).
    .type hop, %function
hop:
    stp x29, x30, [sp, #-48]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    stp x21, x22, [sp, #32]
    mov x19, x0
    mov w21, w1
    mov x20, x2
    mov w22, #0
    cmp w21, #0
    b.lt 8f
    b 2f
1:  cmp w21, w22
    b.lt 8f
2:  sub x0, x19, x22
    mov x1, #-1
    mov x2, x20
    add w22, w22, #1
    bl walk
    cbz x0, 1b
9:  ldp x21, x22, [sp, #32]
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #48
    ret
8:  mov x0, #-1
    mov x1, #-1
    mov x2, x20
    ldp x21, x22, [sp, #32]
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #48
    b walk
    .size hop, . - hop

// walk(depth, turns, bottom)
    .type walk, %function
walk:
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    mov x19, x0
    tbz w0, #31, 2f
    b 8f
2:  mov w20, #0
3:  cmp w20, w1
    b.gt 7f
    sub w0, w19, #1
    bl walk
    cbnz x0, 9f
    add w20, w20, #1
    b 3b
7:  mov x0, #0
9:  ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
8:  mov x0, #1
    cbz x2, 9b
    tbnz x2, #1, 10f
    cmp x2, #0
    b 9b
10: mov x8, #172
    svc #0
    mov x0, #1
    b 9b
    .size walk, . - walk

#include "print_nzcv.inc"
