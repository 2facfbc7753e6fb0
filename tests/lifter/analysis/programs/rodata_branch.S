// Read-only data that decodes as a branch into real code: the linker puts
// .rodata right after .text in the executable segment, and its first word,
// the digits "4567" (0x37363534), reads as TBNZ w20, #6 to 14,684 bytes
// before it, which is inside count's loop; finish's region runs on to the
// word, so the branch would leave it. The program has three functions.
    .text
    .global _start
    .type _start, %function
_start:
    mov     x0, #0
    mov     x1, #3
    bl      count
    b       finish
    .size _start, . - _start

    .global count
    .type count, %function
count:
1:  .rept 4096
    add     x0, x0, #1
    .endr
    subs    x1, x1, #1
    b.ne    1b
    ret
    .size count, . - count

    .global finish
    .type finish, %function
finish:
    and     x0, x0, #0xff       // 3 * 4096 additions: exit status 0
    mov     x8, #93             // exit
    svc     #0
    .size finish, . - finish

    .section .rodata
    .global digits
digits:
    .ascii  "4567"

    .section .note.GNU-stack, "", %progbits
