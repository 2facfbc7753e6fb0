// A loop whose header is aligned with NOPs and whose address is taken: the
// ADR makes the header a function start, so main's first part ends in the
// alignment NOP, which discovery trims off. Running on from the last kept
// word must go through the NOP into the loop.
    .text
    .global main
    .type main, %function
    .p2align 4
main:
    mov     x9, #0
    mov     x0, #0
    adr     x10, loop_head
    .p2align 4                  // one NOP here
loop_head:
    add     x0, x0, #3
    add     x9, x9, #1
    cmp     x9, #5
    b.ne    loop_head
    sub     x0, x0, #15         // exit status 0 after five rounds
    ret
    .size main, . - main

    .section .note.GNU-stack, "", %progbits
