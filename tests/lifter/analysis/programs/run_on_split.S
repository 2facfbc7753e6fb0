// A loop cut in two by a start in its middle (the address of its second
// half is taken): kernel runs on into the loop's first half, which runs on
// into the second, whose branch back makes the loop's head a start too.
// main reads x0, which only the second half writes, after the call.
    .text
    .global main
    .type main, %function
main:
    stp     x29, x30, [sp, #-16]!
    mov     x0, #1000
    bl      kernel
    mov     x1, x0
    adrp    x0, format
    add     x0, x0, :lo12:format
    bl      printf
    mov     w0, #0
    ldp     x29, x30, [sp], #16
    ret
    .size main, . - main

    .type kernel, %function
kernel:
    mov     x1, #0x9e37
    mov     x2, #0
    mov     x3, #7
    adr     x9, half
loop:
    eor     x1, x1, x2
    add     x2, x2, x3
    ror     x1, x1, #7
    cmp     x1, x2
    csel    x4, x1, x2, hi
half:
    add     x1, x1, x4
    mul     x3, x3, x1
    orr     x3, x3, #1
    subs    x0, x0, #1
    b.ne    loop
    eor     x0, x1, x3
    ret
    .size kernel, . - kernel

    .section .rodata
format:
    .asciz  "%016lx\n"

    .section .note.GNU-stack, "", %progbits
