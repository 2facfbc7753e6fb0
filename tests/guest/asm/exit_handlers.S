// A callee whose rare way changes registers and then calls a function that
// ends the program with the exit system call after running its handlers
// through a register, as a C library's exit does. Its handler takes the
// exit function's frame off the stack and returns to the word after the
// exit call, so the rare way comes back to the callee, which returns to its
// caller as usual: the registers the rare way wrote must reach the caller.
// A way into such a function is not one that never comes back.
    .section .rodata
hex:
    .ascii "0123456789abcdef"

    .bss
    .p2align 3
handlers:
    .skip 16

    .text
// Prints x0, then x9 to x13 as the caller's own copies hold them.
    .macro show
    mov x19, x9
    mov x20, x10
    mov x21, x11
    mov x22, x12
    mov x23, x13
    bl print
    mov x0, x19
    bl print
    mov x0, x20
    bl print
    mov x0, x21
    bl print
    mov x0, x22
    bl print
    mov x0, x23
    bl print
    .endm

    .globl _start
    .type _start, %function
_start:
    // The handler table is filled here, as a position-independent program
    // has no relocations done for it.
    adrp x0, handlers
    adr x1, unwind_leave
    str x1, [x0, :lo12:handlers]
    mov x9, #0x11
    mov x10, #0x12
    mov x11, #0x13
    mov x12, #0x14
    mov x13, #0x15
    // The common way writes none of them.
    mov x0, #0
    bl insert
    show
    // The rare way: scribble writes x9 to x12, the handler x12 again and
    // x13, which nothing else on the way writes.
    mov x0, #1
    bl insert
    show
    mov x0, #0
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

// insert(rare): 7 on the common way; on the rare way scribble's registers,
// then leave's handler comes back to the word behind the call of leave.
    .type insert, %function
insert:
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    cbnz x0, 1f
    mov x0, #7
    ldp x29, x30, [sp], #16
    ret
1:  bl scribble
    bl leave
    mov x0, #8
    ldp x29, x30, [sp], #16
    ret
    .size insert, . - insert

    .type scribble, %function
scribble:
    mov x9, #0x21
    mov x10, #0x22
    mov x11, #0x23
    mov x12, #0x24
    ret
    .size scribble, . - scribble

// leave: every handler in turn, through a register, then exit(3).
    .type leave, %function
leave:
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    str x19, [sp, #16]
    adrp x19, handlers
    add x19, x19, :lo12:handlers
2:  ldr x1, [x19], #8
    cbz x1, 3f
    blr x1
    b 2b
3:  mov x0, #3
    mov x8, #93               // exit
    svc #0
    .size leave, . - leave

// A handler that returns for leave, to leave's caller, with leave's frame
// and x19 as leave found them.
    .type unwind_leave, %function
unwind_leave:
    mov x12, #0x34
    mov x13, #0x35
    ldr x19, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
    .size unwind_leave, . - unwind_leave

#include "print_hex.inc"
