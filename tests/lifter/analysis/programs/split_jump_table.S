// A jump table whose later cases lie past a start that splits its function:
// another function branches into the third case. Every case must still be
// reached, the ones past the split as functions of their own.
    .text
    .global main
    .type main, %function
main:
    stp     x29, x30, [sp, #-32]!
    mov     x29, sp
    stp     x19, x20, [sp, #16]
    mov     w19, #0             // index
    mov     w20, #0             // sum of pick(0) .. pick(4)
1:  mov     w0, w19
    bl      pick
    add     w20, w20, w0
    add     w19, w19, #1
    cmp     w19, #5
    b.ne    1b
    bl      other               // 30 through the third case
    add     w20, w20, w0
    mov     w0, #130            // 10 + 20 + 30 + 40 + 0 + 30
    sub     w0, w20, w0
    ldp     x19, x20, [sp, #16]
    ldp     x29, x30, [sp], #32
    ret
    .size main, . - main

    .global pick
    .type pick, %function
pick:
    cmp     w0, #3
    b.hi    pick_default
    adrp    x1, pick_table
    add     x1, x1, :lo12:pick_table
    ldrb    w1, [x1, w0, uxtw]
    adr     x2, pick_case0
    add     x1, x2, w1, sxtb #2
pick_dispatch:
    br      x1
pick_case0:
    mov     w0, #10
    ret
pick_case1:
    mov     w0, #20
    ret
pick_case2:
    mov     w0, #30
    ret
pick_case3:
    mov     w0, #40
    ret
pick_default:
    mov     w0, #0
    ret
    .size pick, . - pick

    .global other
    .type other, %function
other:
    b       pick_case2
    .size other, . - other

    .section .rodata
pick_table:
    .byte   (pick_case0 - pick_case0) / 4, (pick_case1 - pick_case0) / 4
    .byte   (pick_case2 - pick_case0) / 4, (pick_case3 - pick_case0) / 4

    .section .note.GNU-stack, "", %progbits
