// Functions that save x19 and x20 (and x29, x30) on the stack, write them,
// and reload them from their slots before returning, with something between
// that may change what a slot holds or where the stack pointer is: a store
// through another register into the slot, a 32-bit store over half of it,
// the two reloaded the other way round, a store into it on one way of two,
// a callee given the slot's address, and a return with the stack pointer
// left 16 bytes lower; then calls between the save and the reload: of a
// callee that writes neither the registers nor the stack pointer, of one
// that writes x19 and x20, and of one that returns with the stack pointer
// 16 bytes lower (its caller's frame copied there), and of callees given
// the slot's address that store nothing themselves: one reads it, two pass
// it on to one that writes it; and reloads whose
// values the function computes with before it returns, single loads with
// write-back among them, one with its slot written through another
// register first; and a frame inside the program's data, where a store to
// a global through its ADRP address lands in the saved x19's or x29's slot.
// Each line prints x19, x20 and x0 as the caller finds them (the lines of
// the stack pointer: how far it moved; the last line x29).
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"

// Calls the case with x0 = arg, x19 = 11 and x20 = 22, then prints them.
    .macro run_case fn, arg
    mov x0, #\arg
    mov x19, #11
    mov x20, #22
    bl \fn
    bl print_case
    .endm

    .text
    .globl _start
    .type _start, %function
_start:
    run_case plain, 0
    run_case through_pointer, 0
    run_case half_word, 0
    run_case swapped, 0
    run_case one_way, 1
    run_case one_way, 0
    run_case by_callee, 0
    run_case used, 0
    run_case single_loads, 0
    run_case single_overwritten, 0
    mov x22, sp
    bl sp_left_low
    mov x1, sp
    sub x0, x22, x1           // 16
    bl print_number
    bl newline
    mov sp, x22
    run_case leaf_between, 0
    run_case writer_between, 0
    run_case by_reader, 0
    run_case by_relay, 0
    run_case by_tail, 0
    mov x22, sp
    bl leaf_between
    mov x1, sp
    sub x0, x22, x1           // 0
    bl print_number
    bl newline
    mov x22, sp
    bl callee_moves_sp
    mov x1, sp
    sub x0, x22, x1           // 16
    bl print_number
    bl newline
    mov sp, x22
    // The stack pointer moved into the program's data, onto frame_top.
    mov x21, sp
    adrp x9, frame_top
    add x9, x9, :lo12:frame_top
    mov sp, x9
    run_case global_over_x19, 0
    mov x29, #5
    bl global_over_x29
    mov x0, x29               // 99
    bl print_number
    bl newline
    mov sp, x21
    mov x0, #0
    mov x8, #93
    svc #0
    .size _start, . - _start

// Prints x19, x20 and x0, and a newline.
    .type print_case, %function
print_case:
    mov x28, x30
    mov x22, x0
    mov x0, x19
    bl print_number
    mov x0, x20
    bl print_number
    mov x0, x22
    bl print_number
    mov x30, x28
    b newline
    .size print_case, . - print_case

// The frame every case starts with; each ends with its own reloads.
    .macro save
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    mov x19, #101
    mov x20, #102
    .endm

    .macro restore
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
    .endm

    .type plain, %function
plain:                        // 11 22
    save
    restore
    .size plain, . - plain

    .type through_pointer, %function
through_pointer:              // 33 22
    save
    add x9, sp, #16
    mov x10, #33
    str x10, [x9]
    restore
    .size through_pointer, . - through_pointer

    .type half_word, %function
half_word:                    // 11 44
    save
    mov w10, #44
    str w10, [sp, #24]
    restore
    .size half_word, . - half_word

    .type swapped, %function
swapped:                      // 22 11
    save
    ldp x20, x19, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
    .size swapped, . - swapped

    .type one_way, %function
one_way:                      // x0 1: 55 22; x0 0: 11 22
    save
    cbz x0, 1f
    mov x10, #55
    add x9, x29, #16
    str x10, [x9]
1:  ldr x19, [sp, #16]
    ldr x20, [sp, #24]
    ldp x29, x30, [sp], #32
    ret
    .size one_way, . - one_way

    .type by_callee, %function
by_callee:                    // 66 22
    save
    add x0, sp, #16
    bl poke
    mov x0, #0
    restore
    .size by_callee, . - by_callee

    .type poke, %function
poke:
    mov x1, #66
    str x1, [x0]
    ret
    .size poke, . - poke

// Callees given the slot's address that store nothing themselves: one that
// only reads it, and two that pass it on to poke, by a call and by a tail
// call, so their callers' reloads must read the slot.
    .type by_reader, %function
by_reader:                    // 11 22 12
    save
    add x0, sp, #16
    bl peek
    restore
    .size by_reader, . - by_reader

    .type peek, %function
peek:
    ldr x1, [x0]
    add x0, x1, #1
    ret
    .size peek, . - peek

    .type by_relay, %function
by_relay:                     // 66 22
    save
    add x0, sp, #16
    bl poke_relay
    mov x0, #0
    restore
    .size by_relay, . - by_relay

    .type poke_relay, %function
poke_relay:
    mov x9, x30
    bl poke
    mov x30, x9
    ret
    .size poke_relay, . - poke_relay

    .type by_tail, %function
by_tail:                      // 66 22
    save
    add x0, sp, #16
    bl poke_tail
    mov x0, #0
    restore
    .size by_tail, . - by_tail

    .type poke_tail, %function
poke_tail:
    b poke
    .size poke_tail, . - poke_tail

    .type used, %function
used:                         // 11 22 33
    save
    ldp x19, x20, [sp, #16]
    add x0, x19, x20
    ldp x29, x30, [sp], #32
    ret
    .size used, . - used

// x30 and x19 saved and reloaded by single loads, the last with write-back.
    .macro single_save
    str x30, [sp, #-16]!
    str x19, [sp, #8]
    mov x19, #7
    .endm

    .macro single_restore
    ldr x19, [sp, #8]
    ldr x30, [sp], #16
    add x0, x19, #1000
    ret
    .endm

    .type single_loads, %function
single_loads:                 // 11 22 1011
    single_save
    mov x30, #9
    single_restore
    .size single_loads, . - single_loads

    .type single_overwritten, %function
single_overwritten:           // 77 22 1077
    single_save
    add x9, sp, #8
    mov x10, #77
    str x10, [x9]
    single_restore
    .size single_overwritten, . - single_overwritten

// Returns with sp 16 below where it was.
    .type sp_left_low, %function
sp_left_low:
    stp x29, x30, [sp, #-32]!
    ldp x29, x30, [sp], #16
    ret
    .size sp_left_low, . - sp_left_low

    .type leaf_between, %function
leaf_between:                 // 11 22 7
    save
    bl seven
    restore
    .size leaf_between, . - leaf_between

    .type seven, %function
seven:
    mov x0, #7
    ret
    .size seven, . - seven

    .type writer_between, %function
writer_between:               // 11 22 0
    save
    bl write_x19_x20
    mov x0, #0
    restore
    .size writer_between, . - writer_between

    .type write_x19_x20, %function
write_x19_x20:
    mov x19, #77
    mov x20, #88
    ret
    .size write_x19_x20, . - write_x19_x20

    .type callee_moves_sp, %function
callee_moves_sp:
    stp x29, x30, [sp, #-32]!
    bl frame_down
    ldp x29, x30, [sp], #32
    ret
    .size callee_moves_sp, . - callee_moves_sp

// Copies the caller's x29 and x30 16 bytes lower and returns with the stack
// pointer there.
    .type frame_down, %function
frame_down:
    ldp x9, x10, [sp]
    stp x9, x10, [sp, #-16]!
    ret
    .size frame_down, . - frame_down

// Entered with sp at frame_top: the save puts x29 at x29_slot and x19 at
// x19_slot, which each function overwrites as a global.
    .type global_over_x19, %function
global_over_x19:              // 88 22 0
    save
    adrp x9, x19_slot
    mov x10, #88
    str x10, [x9, :lo12:x19_slot]
    mov x0, #0
    restore
    .size global_over_x19, . - global_over_x19

    .type global_over_x29, %function
global_over_x29:
    save
    adrp x9, x29_slot
    mov x10, #99
    str x10, [x9, :lo12:x29_slot]
    restore
    .size global_over_x29, . - global_over_x29

    .data
    .balign 16
x29_slot:
    .quad 0, 0                // x29's and x30's
x19_slot:
    .quad 0, 0                // x19's and x20's
frame_top:

    .text
#include "print_decimal.inc"
