// Program entry: the kernel leaves argc, argv, envp and auxv at sp.
    .text
    .globl _start
    .type _start, %function
_start:
    mov x29, xzr
    mov x30, xzr
    mov x0, sp
    bl __guest_start
    brk #0
    .size _start, . - _start
