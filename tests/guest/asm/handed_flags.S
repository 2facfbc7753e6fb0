// A recursion that hands its calls of itself their arguments and its
// compare's flags: each call compares its turn with x1 and calls itself one
// level deeper; the bottom (a negative depth) returns its caller's flags
// unwritten where x2 is 0, the same behind a system call (which shows the
// record and takes the flags back from it) where x2 is 2, and compares x2
// with 0 first otherwise; every caller returns at once behind a nonzero
// result. Before each outermost call the caller compares other operands,
// and it reads the flags the recursion leaves through mrs and a
// conditional branch: each line is NZCV, then 1 where LT holds.
    .section .rodata
hex:
    .ascii "0123456789abcdef"

// One case: the depth, the turns, the bottom's way, and the caller's own
// compare of 0 with `before` in front of the call.
    .macro case depth, turns, bottom, before
    mov x0, #\depth
    mov x1, #\turns
    mov x2, #\bottom
    mov x9, #0
    cmp x9, #\before
    bl walk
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
    case 2, 2, 0, 0           // cmp 0, 2 handed to the bottom: 81
    case 1, 0, 0, 1           // cmp 0, 0, the pair that packs to zero: 60
    case 2, 3, 2, 0           // behind the bottom's system call: 81
    case 1, 1, 1, 0           // the bottom's cmp 1, 0: 20
    case -1, 0, 0, 0          // the bottom at once, the caller's cmp 0, 0: 60
    mov x0, #0
    mov x8, #93
    svc #0
    .size _start, . - _start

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
