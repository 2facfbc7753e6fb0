// Leaves that save callee-saved registers, store through a pointer argument
// they never write, and reload the registers from their slots: the pointer
// lies in the caller's frame, just below or above the callee's slots, or
// reaches into them (a slot's first or last byte, a whole pair, x30's slot
// sent to a label of the caller, and the same pointer with a tag in its top
// byte), also in a function that calls itself, whose statements run in the
// stack window's copy. Each line prints x19, x20 and x29 as the caller
// finds them.
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"

// x2 = sp + \offset (sp holding the callee's entry value), then the call.
    .macro run_case fn, offset
    mov x19, #11
    mov x20, #22
    mov x29, #55
    movz x10, #0x0a0b
    movz x11, #0x0c0d
    .if \offset < 0
    sub x2, sp, #-(\offset)
    .else
    add x2, sp, #\offset
    .endif
    mov x1, #0                // pair_rec's depth: no deeper call
    bl \fn
    bl print_case
    .endm

    .text
    .globl _start
    .type _start, %function
_start:
    sub sp, sp, #64           // the caller's frame: the stores above sp land here
    run_case pair_out, 16     // in the caller's frame: 11 22 55
    run_case pair_out, 0      // just above the slots
    run_case pair_out, -1     // x20's top byte
    run_case pair_out, -16    // x19 and x20 whole
    run_case pair_out, -47    // x29's first byte
    run_case pair_out, -48    // just below the slots
    run_case pair_rec, 16     // the same through the stack window's copy
    run_case pair_rec, -16
    run_case pair_rec, -48
    run_case word_out, -24    // 4 bytes just below x19's slot
    run_case word_out, -23    // x19's first byte
    run_case word_out, -13    // x19's last byte
    run_case word_out, -12    // just above it
    // x19 and x20 through a pointer tagged in its top byte.
    mov x19, #11
    mov x20, #22
    mov x29, #55
    movz x10, #0x0a0b
    movz x11, #0x0c0d
    sub x2, sp, #16
    movz x9, #0x5a00, lsl #48
    orr x2, x2, x9
    bl pair_out
    bl print_case
    // x30's slot set to the label behind, x19's to 66.
    mov x19, #11
    mov x20, #22
    mov x29, #55
    adr x10, 1f
    mov x11, #66
    sub x2, sp, #24
    bl pair_out
    mov x19, #0               // skipped: the return goes to 1f
1:  bl print_case
    add sp, sp, #64
    mov x0, #0
    mov x8, #93
    svc #0
    .size _start, . - _start

// Prints x19, x20 and x29, and a newline.
    .type print_case, %function
print_case:
    mov x28, x30
    mov x0, x19
    bl print_number
    mov x0, x20
    bl print_number
    mov x0, x29
    bl print_number
    mov x30, x28
    b newline
    .size print_case, . - print_case

// Saves x29, x30, x19 and x20, writes x19 and x20, stores x10 and x11 at x2
// and reloads them all.
    .type pair_out, %function
pair_out:
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    mov x19, #101
    mov x20, #102
    stp x10, x11, [x2]
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
    .size pair_out, . - pair_out

// pair_out's words in a function that first calls itself x1 times, one
// frame deeper each time with x2 the same distance from its sp; recursive,
// it runs its statements in the stack window's copy.
    .type pair_rec, %function
pair_rec:
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    mov x19, #101
    mov x20, #102
    cbnz x1, 1f
    stp x10, x11, [x2]
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
1:  sub x1, x1, #1
    sub x2, x2, #32
    bl pair_rec
    add x2, x2, #32
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
    .size pair_rec, . - pair_rec

// Saves x19 alone (no frame record), stores w10 at x2 + 4 and reloads it.
    .type word_out, %function
word_out:
    sub sp, sp, #32
    str x19, [sp, #16]
    mov x19, #101
    str w10, [x2, #4]
    ldr x19, [sp, #16]
    add sp, sp, #32
    ret
    .size word_out, . - word_out

    .text
#include "print_decimal.inc"
