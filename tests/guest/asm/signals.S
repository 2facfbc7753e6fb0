// Ends by a signal chosen by the first argument's count: no argument sends
// itself SIGABRT through getpid and kill, one argument executes brk, two
// exit with status 3. Uses only calls, branches and system calls (argc is
// the one load).
    .section .rodata
text:
    .ascii "before the end\n"
    .equ text_length, . - text

    .text
    .globl _start
    .type _start, %function
_start:
    ldr x19, [sp]
    mov x0, #1
    adrp x1, text
    add x1, x1, :lo12:text
    mov x2, #text_length
    mov x8, #64
    svc #0
    cmp x19, #2
    b.eq breakpoint
    b.gt leave
    mov x8, #172              // getpid
    svc #0
    mov x1, #6                // SIGABRT
    mov x8, #129              // kill
    svc #0
    mov x0, #99
    b leave_with
breakpoint:
    brk #0x3e8
leave:
    mov x0, #3
leave_with:
    mov x8, #93
    svc #0
    .size _start, . - _start
