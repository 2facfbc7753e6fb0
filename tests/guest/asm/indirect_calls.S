// One call through a register reaching functions of every kind in turn,
// each twice in a row, so that the site's slot changes and is hit: plain
// callees (they touch only the registers a callee may clobber and set the
// flags before reading them) and ones that read the caller's flags, leave
// them as they were, change x19 or d8. The caller keeps x19, x20 and d8
// across the call and reads the flags after it, and the scratch registers
// and sp that plain callees leave: written on one way and left on the
// other, sp moved, and at last x30 pointed at a landing instead of the
// return address. A plain callee comes again after the others, so the slot
// comes back to it. Every number printed depends on what the callee saw
// and left.
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"

    .text
    .globl _start
    .type _start, %function
_start:
    adr x28, plain_add
    bl twice
    adr x28, reads_flags
    bl twice
    adr x28, keeps_flags
    bl twice
    adr x28, changes_x19
    bl twice
    adr x28, plain_fp
    bl twice
    adr x28, changes_d8
    bl twice
    adr x28, writes_scratch
    bl twice
    adr x28, moves_sp
    bl twice
    adr x28, plain_add
    bl twice
    adr x28, returns_elsewhere
    bl twice                  // its third call ends at landing
    .size _start, . - _start

// Prints via(x28, 7), via(x28, 7), via(x28, 2), via(x28, 2).
    .type twice, %function
twice:
    mov x22, x30
    mov x21, #7
1:  mov x9, x28
    mov x0, x21
    bl via
    bl print_number
    mov x9, x28
    mov x0, x21
    bl via
    bl print_number
    cmp x21, #7
    mov x21, #2
    b.eq 1b
    mov x30, x22
    ret
    .size twice, . - twice

// Calls x9 with x0, the flags of "cmp x0, #7", x2 = 11, x3 = 17, x15 = 13,
// x17 = 19, and x19 = 500, x20 = x0 + 1000, d8 = 1.0 live across: returns
// x0 + x19 + x20 + x2 + 2 * x3 + 4 * x15 + 8 * x17 + 4096 * (Z after the
// call) + 65536 * d8 + 1048576 * d0 as integers, + 2048 for each 16 bytes
// the call moved sp down.
    .type via, %function
via:
    stp x29, x30, [sp, #-48]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    str d8, [sp, #32]
    mov x19, #500
    add x20, x0, #1000
    fmov d8, #1.0
    fmov d0, xzr
    mov x2, #11
    mov x3, #17
    mov x15, #13
    mov x17, #19
    mov x4, sp
    cmp x0, #7
    blr x9
    cset x1, eq
    mov x5, sp
    sub x5, x4, x5
    mov sp, x4
    add x0, x0, x5, lsl #7
    add x0, x0, x2
    add x0, x0, x3, lsl #1
    add x0, x0, x15, lsl #2
    add x0, x0, x17, lsl #3
    add x0, x0, x19
    add x0, x0, x20
    add x0, x0, x1, lsl #12
    fcvtzs x2, d8
    add x0, x0, x2, lsl #16
    fcvtzs x3, d0
    add x0, x0, x3, lsl #20
    ldr d8, [sp, #32]
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #48
    ret
    .size via, . - via

// Where returns_elsewhere goes instead of via's return address: prints
// x0 + 65536 and ends the program.
    .type landing, %function
landing:
    add x0, x0, #16, lsl #12
    bl print_number
    bl newline
    mov x0, #0
    mov x8, #94
    svc #0
    .size landing, . - landing

// Plain: sets the flags first (Z clear for any x0 but 3).
    .type plain_add, %function
plain_add:
    cmp x0, #3
    cinc x0, x0, hi
    add x0, x0, #2
    ret
    .size plain_add, . - plain_add

// Reads the caller's flags: +100 where the caller's x0 was 7.
    .type reads_flags, %function
reads_flags:
    b.ne 1f
    add x0, x0, #100
1:  ret
    .size reads_flags, . - reads_flags

// Leaves the caller's flags to the code after the call.
    .type keeps_flags, %function
keeps_flags:
    add x0, x0, #5
    ret
    .size keeps_flags, . - keeps_flags

// Changes x19 (the caller reads 9).
    .type changes_x19, %function
changes_x19:
    cmp x0, #0
    mov x19, #9
    ret
    .size changes_x19, . - changes_x19

// Plain with a floating-point result in d0.
    .type plain_fp, %function
plain_fp:
    cmp x0, x0
    fmov d0, #3.0
    ret
    .size plain_fp, . - plain_fp

// Changes d8 (the caller reads 2).
    .type changes_d8, %function
changes_d8:
    cmn x0, #1
    fmov d8, #2.0
    ret
    .size changes_d8, . - changes_d8

// Plain: x2 = 3 * x0 and x17 = 7 always, x15 = x0 + 100 only above 5, x3
// left as the caller had it.
    .type writes_scratch, %function
writes_scratch:
    cmp x0, #5
    add x2, x0, x0, lsl #1
    mov x17, #7
    b.ls 1f
    add x15, x0, #100
1:  ret
    .size writes_scratch, . - writes_scratch

// Plain: moves sp down by 32 and returns with it there; x3 = x0 + 40.
    .type moves_sp, %function
moves_sp:
    cmp x0, x0
    sub sp, sp, #32
    add x3, x0, #40
    ret
    .size moves_sp, . - moves_sp

// Plain: returns to the caller's landing where x0 is below 5, else to the
// return address; x0 + 1 either way.
    .type returns_elsewhere, %function
returns_elsewhere:
    cmp x0, #5
    add x0, x0, #1
    b.hs 1f
    adr x30, landing
1:  ret
    .size returns_elsewhere, . - returns_elsewhere

#include "print_decimal.inc"
