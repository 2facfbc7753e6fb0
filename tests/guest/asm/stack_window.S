// Functions whose stack accesses the lifter may unmask behind a test of sp,
// each run on the stack as it is and on a stack pointer with a tag in its
// top byte (the same memory, whose address lies outside the window until
// the tag is dropped), each a recursion: one plain, one with a loop that
// moves sp by immediates, one whose call returns with sp tagged (its
// deeper levels start there), one that writes sp from a register, two
// whose calls through a register return with sp tagged or moved, and one
// of some three hundred words. With
// arguments the recursion runs with sp at the top of the 39-bit space or
// just above, where nothing is mapped: it faults. Each line prints x0.
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"

    .equ TAG, 0x0100000000000000
    .equ SPACE_TOP, 0x8000000000

// Calls fn with x0 = arg on the stack as it is, prints x0 (with sp as it
// was: a call may leave it tagged).
    .macro on_stack fn, arg
    mov x0, #\arg
    bl \fn
    mov sp, x22
    bl print_line
    .endm

// The same with sp tagged, then sp as it was.
    .macro on_tagged fn, arg
    orr x9, x22, #TAG
    mov sp, x9
    mov x0, #\arg
    bl \fn
    mov sp, x22
    bl print_line
    .endm

// A 64-byte frame: x29, x30, x19 and x20 saved, n (x0) at 56; x19 = n,
// x20 = 0.
    .macro open_frame
    stp x29, x30, [sp, #-64]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    str x0, [sp, #56]
    mov x19, x0
    mov x20, #0
    .endm

// x0 = x20 plus what fn makes of n - 2 while that is positive.
    .macro levels_on fn
    ldr x0, [sp, #56]
    str x20, [sp, #48]
    subs x0, x0, #2
    b.le 3f
    bl \fn
    ldr x20, [sp, #48]
    add x20, x20, x0
3:  mov x0, x20
    .endm

// levels_on fn, then the frame of open_frame closed and a return.
    .macro close_levels fn
    levels_on \fn
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #64
    ret
    .endm

// The rest of a pass of the loop at 1: x20 += the slot at 32 and x19
// through the slot at 40, down to x19 = 0.
    .macro sum_pass
    ldr x1, [sp, #32]
    add x20, x20, x1
    str x20, [sp, #40]
    ldr x2, [sp, #40]
    add x20, x2, x19
    subs x19, x19, #1
    b.ne 1b
    .endm

    .text
    .globl _start
    .type _start, %function
_start:
    ldr x21, [sp]             // argc
    mov x22, sp
    on_stack sum_down, 10
    on_tagged sum_down, 10
    on_stack steps_inside, 5
    on_tagged steps_inside, 5
    on_stack tagged_by_call, 4
    on_tagged tagged_by_call, 4
    on_stack register_sp, 3
    on_tagged register_sp, 3
    on_stack through_register, 4
    on_tagged through_register, 4
    on_stack moved_by_register, 3
    on_tagged moved_by_register, 3
    on_stack long_sum_down, 9
    on_tagged long_sum_down, 9
    cmp x21, #1
    b.eq 1f
    // The recursion's first frame just inside the top of the space (with
    // one argument) and one word past it (with two): nothing is mapped
    // there, and its first store faults.
    mov x9, #SPACE_TOP
    cmp x21, #2
    b.eq 2f
    add x9, x9, #16
2:  mov sp, x9
    mov x0, #0
    bl sum_down
    mov sp, x22
    bl print_line
1:  mov x0, #0
    mov x8, #93
    svc #0
    .size _start, . - _start

// Prints x0 and a newline.
    .type print_line, %function
print_line:
    mov x28, x30
    bl print_number
    mov x30, x28
    b newline
    .size print_line, . - print_line

// n + 2n + the same of n - 1, down to 0, each frame's slots read back.
    .type sum_down, %function
sum_down:
    stp x29, x30, [sp, #-48]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    str x21, [sp, #32]
    mov x19, x0
    add x21, x0, x0
    str x21, [sp, #40]
    cbz x0, 1f
    sub x0, x0, #1
    bl sum_down
    add x0, x0, x19
    ldr x2, [sp, #40]
    add x0, x0, x2
    ldr x3, [sp, #16]         // the caller's x19
    eor x3, x3, x3
    add x0, x0, x3
1:  ldr x21, [sp, #32]
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #48
    ret
    .size sum_down, . - sum_down

// sum_down's kind with a long body: every level mixes n into x20 through
// its frame's slot 60 times (300 words), then adds the deeper levels' sum.
    .type long_sum_down, %function
long_sum_down:
    stp x29, x30, [sp, #-48]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    mov x19, x0
    mov x20, x0
    str x20, [sp, #40]
    .rept 60
    ldr x20, [sp, #40]
    eor x20, x20, x19
    add x20, x20, #3
    ror x20, x20, #7
    str x20, [sp, #40]
    .endr
    cbz x19, 1f
    sub x0, x19, #1
    bl long_sum_down
    ldr x20, [sp, #40]
    add x20, x20, x0
1:  mov x0, x20
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #48
    ret
    .size long_sum_down, . - long_sum_down

// A loop that opens a frame of its own by an immediate on every pass.
    .type steps_inside, %function
steps_inside:
    open_frame
1:  sub sp, sp, #32
    str x19, [sp, #8]
    stp x19, x20, [sp, #16]
    ldr x1, [sp, #8]
    ldp x2, x3, [sp, #16]
    add x20, x20, x1
    add x20, x20, x3
    add sp, sp, #32
    subs x19, x19, #1
    b.ne 1b
    close_levels steps_inside
    .size steps_inside, . - steps_inside

// A loop whose call, on its pass with x19 = 2, returns with sp tagged:
// the same frame behind another address.
    .type tagged_by_call, %function
tagged_by_call:
    open_frame
1:  str x19, [sp, #32]
    cmp x19, #2
    b.ne 2f
    bl tag_sp
2:  sum_pass
    close_levels tagged_by_call
    .size tagged_by_call, . - tagged_by_call

    .type tag_sp, %function
tag_sp:
    mov x9, sp
    orr x9, x9, #TAG
    mov sp, x9
    ret
    .size tag_sp, . - tag_sp

// A loop on its frame behind a tagged sp that it writes from a register.
    .type register_sp, %function
register_sp:
    open_frame
    mov x9, sp
    orr x9, x9, #TAG
    mov sp, x9
1:  str x19, [sp, #32]
    sum_pass
    levels_on register_sp
    ldp x19, x20, [sp, #16]
    mov sp, x29
    ldp x29, x30, [sp], #64
    ret
    .size register_sp, . - register_sp

// A loop whose call through a register returns with sp as it was, but on
// its pass with x19 = 2 with sp tagged; each pass adds sp's top byte.
    .type through_register, %function
through_register:
    open_frame
1:  str x19, [sp, #32]
    adr x24, keeps_sp
    cmp x19, #2
    b.ne 2f
    adr x24, tag_sp
2:  blr x24
    mov x1, sp
    lsr x1, x1, #56
    add x20, x20, x1
    sum_pass
    close_levels through_register
    .size through_register, . - through_register

    .type keeps_sp, %function
keeps_sp:
    ret
    .size keeps_sp, . - keeps_sp

// A call through a register that returns with sp 16 lower: the slot at 32
// is read at 48 from there, then an immediate puts sp back.
    .type moved_by_register, %function
moved_by_register:
    open_frame
    str x19, [sp, #32]
    adr x24, lowers_sp
    blr x24
    ldr x1, [sp, #48]
    add sp, sp, #16
    add x20, x20, x1
    str x20, [sp, #40]
    ldr x20, [sp, #40]
    close_levels moved_by_register
    .size moved_by_register, . - moved_by_register

    .type lowers_sp, %function
lowers_sp:
    sub sp, sp, #16
    ret
    .size lowers_sp, . - lowers_sp

#include "print_decimal.inc"
