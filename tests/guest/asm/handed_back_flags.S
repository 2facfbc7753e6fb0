// Callees that hand their caller's flags back unwritten on one way (a
// zero argument skips their compare), called where the code after the
// call reads the flags at once, where it reads Z alone, where it compares
// first, and, returning elsewhere, through a saved x30 overwritten in the
// frame and through an x30 set from a register. Before each call a system
// call leaves cmp 0, 1's flags (8) in the record and the caller then
// compares 0 with 0 (6): every printed NZCV must be 6, the flags the call
// handed in.
    .section .rodata
hex:
    .ascii "0123456789abcdef"

    .text
    .globl _start
    .type _start, %function
_start:
    // A leaf: its RET reads x30 as it was entered.
    bl show_flags
    mov x9, #0
    cmp x9, #0
    mov x0, #0
    bl keep
    mrs x0, nzcv
    bl put_nzcv
    bl newline
    // One that saves and reloads x30 around its compare.
    bl show_flags
    mov x9, #0
    cmp x9, #0
    mov x0, #0
    bl framed
    mrs x0, nzcv
    bl put_nzcv
    bl newline
    // Z alone read after the call: 1 where it is set.
    bl show_flags
    mov x9, #0
    cmp x9, #0
    mov x0, #0
    bl framed
    cset x0, eq
    cmp x0, #2
    bl put_digit
    // The code after the call compares first: cmp 0, 0's flags (6).
    bl show_flags
    mov x9, #0
    cmp x9, #0
    mov x0, #0
    bl keep
    cmp x0, #0
    mrs x0, nzcv
    bl put_nzcv
    bl newline
    // A saved x30 overwritten in the frame: the return goes to read_first,
    // not to the compare after the call.
    bl show_flags
    adrp x1, read_first
    add x1, x1, :lo12:read_first
    mov x9, #0
    cmp x9, #0
    mov x0, #0
    bl redirect
    cmp x0, #1
    b 9f
    .size _start, . - _start

    .type read_first, %function
read_first:
    mrs x0, nzcv
    bl put_nzcv
    bl newline
    // x30 set from a register: the return goes to read_second.
    bl show_flags
    adrp x1, read_second
    add x1, x1, :lo12:read_second
    mov x9, #0
    cmp x9, #0
    mov x0, #0
    bl moved
    cmp x0, #1
9:  mov x0, #1
    mov x8, #93
    svc #0
    .size read_first, . - read_first

    .type read_second, %function
read_second:
    mrs x0, nzcv
    bl put_nzcv
    bl newline
    mov x0, #0
    mov x8, #93
    svc #0
    .size read_second, . - read_second

// keep(x): compares x with 5 unless x is 0.
    .type keep, %function
keep:
    cbz x0, 1f
    cmp x0, #5
1:  ret
    .size keep, . - keep

// framed(x): keep's, in a frame that saves x30.
    .type framed, %function
framed:
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    cbz x0, 1f
    cmp x0, #5
1:  ldp x29, x30, [sp], #16
    ret
    .size framed, . - framed

// redirect(x, address): framed's, with the saved x30 set to `address`.
    .type redirect, %function
redirect:
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    str x1, [sp, #8]
    cbz x0, 1f
    cmp x0, #5
1:  ldp x29, x30, [sp], #16
    ret
    .size redirect, . - redirect

// moved(x, address): keep's, returning to `address`.
    .type moved, %function
moved:
    mov x30, x1
    cbz x0, 1f
    cmp x0, #5
1:  ret
    .size moved, . - moved

// getpid: a system call shows the record, which then holds cmp 0, 1's
// flags (8).
    .type show_flags, %function
show_flags:
    mov x9, #0
    cmp x9, #1
    mov x8, #172
    svc #0
    ret
    .size show_flags, . - show_flags

// Prints x0 (0 to 15) as a digit and a newline.
    .type put_digit, %function
put_digit:
    stp x29, x30, [sp, #-16]!
    lsl x0, x0, #28
    bl put_nzcv
    bl newline
    ldp x29, x30, [sp], #16
    ret
    .size put_digit, . - put_digit

#include "print_nzcv.inc"
