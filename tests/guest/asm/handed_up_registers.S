// Registers that a recursion's innermost call writes, on that way alone,
// and that its outer calls hand up unwritten through their returns. Every
// direct call of the recursions overwrites x9 to x15 behind it (dead
// there), and their own code behind their self-calls leaves them to their
// returns; only the returns of the outermost call hand them on, to code
// that reads them:
// - `through_register` called through a register, whose site reads them;
// - `tail_called`, run on into by a tail call from `pair`, whose direct
//   caller reads them (tail_called's returns go to pair's caller);
// - `down`, called directly by a function whose saved x30 a helper it calls
//   first sets to `landing`, which reads them.
// Each printed sum must be that of the innermost call's values (215).
    .section .rodata
digits:
    .ascii "0123456789"

    .macro clear_scratch
    mov x9, #0
    mov x10, #0
    mov x11, #0
    mov x12, #0
    mov x13, #0
    mov x14, #0
    mov x15, #0
    .endm

    // x0 = x9 + x10 + ... + x15
    .macro sum_scratch
    add x0, x9, x10
    add x0, x0, x11
    add x0, x0, x12
    add x0, x0, x13
    add x0, x0, x14
    add x0, x0, x15
    .endm

    .text
    .globl _start
    .type _start, %function
_start:
    // Direct calls, x9 to x15 overwritten behind each.
    mov x0, #3
    bl down                   // 3 + 2 + 1 = 6
    clear_scratch
    bl print_number           // 6
    mov x0, #2
    mov x1, #0
    bl call_down
    clear_scratch
    bl print_number           // 3
    // Through a register (and directly, x9 to x15 dead behind it).
    mov x0, #4
    bl through_register
    clear_scratch
    mov x9, #1
    mov x15, #2
    adrp x16, through_register
    add x16, x16, :lo12:through_register
    mov x0, #4
    blr x16
    sum_scratch
    bl print_number           // 215
    // A tail call from a direct callee.
    mov x0, #3
    bl tail_called
    clear_scratch
    mov x9, #3
    mov x0, #5
    bl pair
    sum_scratch
    bl print_number           // 215
    // The caller's saved x30 sent to `landing`.
    mov x9, #4
    mov x10, #5
    mov x0, #2
    mov x1, #1
    bl call_down
    clear_scratch             // not reached: call_down returns to landing
    mov x0, #1
    mov x8, #93
    svc #0
    brk #0                    // the exit does not run on into landing
    .size _start, . - _start

    .type landing, %function
landing:
    sum_scratch
    bl print_number           // 215
    mov x0, #0
    mov x8, #93
    svc #0
    brk #0
    .size landing, . - landing

// down(n), through_register(n), tail_called(n): n + (n - 1) + ... + 1;
// the call with n 0 sets x9 to x15 (95, 105, 1 to 5), the others leave
// them as their callee left them. One function for each way of handing
// them up, so that no way's readers keep them for another's.
    .macro recursion name
    .type \name, %function
\name:
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    str x19, [sp, #16]
    mov x19, x0
    cbz x0, 1f
    sub x0, x0, #1
    bl \name
    add x0, x0, x19
    ldr x19, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
1:  mov x9, #95
    mov x10, #105
    mov x11, #1
    mov x12, #2
    mov x13, #3
    mov x14, #4
    mov x15, #5
    mov x0, #0
    ldr x19, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
    .size \name, . - \name
    .endm

    recursion down
    recursion through_register
    recursion tail_called

// pair(n): tail_called(n - 2) by a tail call.
    .type pair, %function
pair:
    sub x0, x0, #2
    b tail_called
    .size pair, . - pair

// call_down(n, redirect): down(n), with its own frame's saved x30 set to
// `landing` first where redirect is not zero (by `redirect_frame`, given
// the slot's address).
    .type call_down, %function
call_down:
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    str x19, [sp, #16]
    mov x19, x0
    cbz x1, 2f
    add x0, sp, #8
    bl redirect_frame
2:  mov x0, x19
    bl down
    ldr x19, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
    .size call_down, . - call_down

// redirect_frame(slot): *slot = landing.
    .type redirect_frame, %function
redirect_frame:
    adrp x1, landing
    add x1, x1, :lo12:landing
    str x1, [x0]
    ret
    .size redirect_frame, . - redirect_frame

// Writes x0 in decimal and a newline; changes x0 to x5 and x8 only.
    .type print_number, %function
print_number:
    sub sp, sp, #32
    adrp x3, digits
    add x3, x3, :lo12:digits
    mov x4, #20
    mov w5, #10
    strb w5, [sp, x4]
    mov x2, #10
1:  sub x4, x4, #1
    udiv x1, x0, x2
    msub x5, x1, x2, x0
    ldrb w5, [x3, x5]
    strb w5, [sp, x4]
    mov x0, x1
    cbnz x0, 1b
    mov x0, #1
    add x1, sp, x4
    mov x2, #21
    sub x2, x2, x4
    mov x8, #64               // write
    svc #0
    add sp, sp, #32
    ret
    .size print_number, . - print_number
