// Values kept in registers across calls whose callees read some of them,
// write some on every path, some on one path only and leave the rest:
// recursion, tail calls, a conditional tail call, an indirect call, a
// function that runs on into the next one and system calls made inside
// callees. Prints the registers it keeps and exits with a status computed
// from them.
    .section .rodata
hex:
    .ascii "0123456789abcdef"

    .text
    .globl _start
    .type _start, %function
_start:
    mov x9, #77
    mov x10, #1
    mov x11, #0
    mov x14, #300
    mov x15, #45
    mov x19, #19
    mov x20, #20
    mov x0, #0
    bl maybe_bump             // x9 stays 77: written on one path only
    mov x0, x9
    bl print
    mov x0, #1
    bl maybe_bump             // x9 = 1077
    bl set_x10                // x10 = 5 on every path
    add x21, x9, x10          // 1082
    bl outer                  // x0 = x14 + x15 through two calls
    mov x22, x0
    mov x0, #6
    bl countdown              // x11 = 6 + 5 + ... + 1 = 21, recursively
    mov x0, #3
    bl to_tail                // tail calls: x12 = 3 * 7 + 1
    mov x0, #0
    bl to_tail                // conditional tail call not taken: x12 = 2
    mov x13, x12
    adrp x16, set_x12
    add x16, x16, :lo12:set_x12
    blr x16                   // x12 = 99
    bl runs_on                // x14 = 301, then x15 = 46 in the next function
    mov x0, x9
    bl print
    mov x0, x10
    bl print
    mov x0, x11
    bl print
    mov x0, x12
    bl print
    mov x0, x13
    bl print
    mov x0, x14
    bl print
    mov x0, x15
    bl print
    mov x0, x19
    bl print
    mov x0, x20
    bl print
    mov x0, x21
    bl print
    mov x0, x22
    bl print
    add x0, x9, x11
    add x0, x0, x12
    and x0, x0, #0xff
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

// x9 = 1077 when x0 is not zero.
    .type maybe_bump, %function
maybe_bump:
    cbz x0, 1f
    mov x9, #1077
1:  ret
    .size maybe_bump, . - maybe_bump

    .type set_x10, %function
set_x10:
    mov x10, #5
    ret
    .size set_x10, . - set_x10

    .type outer, %function
outer:
    stp x29, x30, [sp, #-16]!
    mov x19, #190             // written and put back
    bl inner
    mov x19, #19
    ldp x29, x30, [sp], #16
    ret
    .size outer, . - outer

    .type inner, %function
inner:
    add x0, x14, x15
    ret
    .size inner, . - inner

// x11 += x0 + (x0 - 1) + ... + 1.
    .type countdown, %function
countdown:
    cbz x0, 1f
    stp x29, x30, [sp, #-16]!
    add x11, x11, x0
    sub x0, x0, #1
    bl countdown
    ldp x29, x30, [sp], #16
1:  ret
    .size countdown, . - countdown

// x12 = 7 * x0 + 1 through a tail call when x0 is not zero, else 2.
    .type to_tail, %function
to_tail:
    mov x12, #7
    cbnz x0, times
    mov x12, #2
    ret
    .size to_tail, . - to_tail

    .type times, %function
times:
    mul x12, x12, x0
    b plus_one
    .size times, . - times

    .type plus_one, %function
plus_one:
    add x12, x12, #1
    ret
    .size plus_one, . - plus_one

    .type set_x12, %function
set_x12:
    mov x12, #99
    ret
    .size set_x12, . - set_x12

// Runs on into the next function.
    .type runs_on, %function
runs_on:
    add x14, x14, #1
    .size runs_on, . - runs_on

    .type next_one, %function
next_one:
    add x15, x15, #1
    ret
    .size next_one, . - next_one

// Writes x0 in hexadecimal and a newline; changes x0 to x5 and x8 only.
    .type print, %function
print:
    sub sp, sp, #32
    adrp x3, hex
    add x3, x3, :lo12:hex
    mov x4, #15
1:  and x5, x0, #15
    ldrb w5, [x3, x5]
    strb w5, [sp, x4]
    lsr x0, x0, #4
    subs x4, x4, #1
    b.ge 1b
    mov w5, #10
    strb w5, [sp, #16]
    mov x0, #1
    mov x1, sp
    mov x2, #17
    mov x8, #64               // write
    svc #0
    add sp, sp, #32
    ret
    .size print, . - print
