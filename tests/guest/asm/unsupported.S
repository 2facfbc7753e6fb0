// Reads standard input: a system call the test host does not implement.
    .text
    .globl _start
    .type _start, %function
_start:
    mov x0, #0
    mov x1, #0
    mov x2, #0
    mov x8, #63
    svc #0
    mov x8, #94
    svc #0
    .size _start, . - _start
