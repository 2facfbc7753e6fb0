// Direct, indirect and conditional calls and tail calls, mutual recursion,
// a callee that returns elsewhere and system calls; no load or store
// anywhere. Prints numbers one digit at
// a time from a table in read-only data and exits with a computed status.
    .section .rodata
digits:
    .ascii "0123456789"
title:
    .ascii "calls:"
    .equ title_length, . - title
space:
    .ascii " \n"

    .text
    .globl _start
    .type _start, %function
_start:
    adrp x1, title
    add x1, x1, :lo12:title
    mov x2, #title_length
    bl write_out
    mov x0, #20
    bl fibonacci              // 6765
    bl print_number
    mov x0, #1071
    mov x1, #462
    bl gcd                    // 21
    bl print_number
    mov x0, #14
    adrp x9, triple
    add x9, x9, :lo12:triple
    blr x9                    // 42
    bl print_number
    mov x0, #9
    bl sum_of_triples         // 3 * (1 + ... + 9) = 135
    bl print_number
    mov x0, #1001
    bl is_even                // 0: tail calls back and forth
    bl print_number
    mov x0, #1000
    bl is_even                // 1
    bl print_number
    mov x0, #0x2c
    bl classify               // 4 (bit 2 set, bit 0 clear, above 32)
    bl print_number
    bl detour                 // 77 88 and the exit, from where its callee returns to
    .size _start, . - _start

// Calls a function that returns to detour_resumed instead of to the call,
// with x19 and x20 live across it: where a callee does not come back, the
// caller hands on its registers to whatever runs next. What runs next
// finishes the program, as no frame that the detour left is entered again.
    .type detour, %function
detour:
    mov x19, #77
    mov x20, #88
    mov x0, #3
    bl triple                 // comes back: x0 = 9
    add x19, x19, x0
    sub x19, x19, #9
    bl return_to_resumed      // does not come back here
    mov x0, #99
    b finish
    .size detour, . - detour

    .type return_to_resumed, %function
return_to_resumed:
    adrp x30, detour_resumed
    add x30, x30, :lo12:detour_resumed
    ret
    .size return_to_resumed, . - return_to_resumed

    .type detour_resumed, %function
detour_resumed:
    mov x0, x19
    bl print_number
    mov x0, x20
    bl print_number
    bl newline
    mov x0, #7
    mov x1, #6
    adrp x9, finish
    add x9, x9, :lo12:finish
    br x9                     // indirect tail call: exits with 42
    .size detour_resumed, . - detour_resumed

// x0 = fibonacci(x0), iteratively.
    .type fibonacci, %function
fibonacci:
    mov x1, #0
    mov x2, #1
1:  cbz x0, 2f
    add x3, x1, x2
    mov x1, x2
    mov x2, x3
    sub x0, x0, #1
    b 1b
2:  mov x0, x1
    ret
    .size fibonacci, . - fibonacci

// x0 = gcd(x0, x1): Euclid with a tail call to itself.
    .type gcd, %function
gcd:
    cbz x1, 1f
    udiv x2, x0, x1
    msub x2, x2, x1, x0
    mov x0, x1
    mov x1, x2
    b gcd
1:  ret
    .size gcd, . - gcd

    .type triple, %function
triple:
    add x0, x0, x0, lsl #1
    ret
    .size triple, . - triple

// 3 * (1 + ... + x0) by calling triple; keeps its return address in x20.
    .type sum_of_triples, %function
sum_of_triples:
    mov x20, x30
    mov x21, x0
    mov x22, #0
1:  cbz x21, 2f
    mov x0, x21
    bl triple
    add x22, x22, x0
    sub x21, x21, #1
    b 1b
2:  mov x0, x22
    mov x30, x20
    ret
    .size sum_of_triples, . - sum_of_triples

// Mutual recursion through tail calls: x0 = 1 when x0 is even.
    .type is_even, %function
is_even:
    cbz x0, 1f
    sub x0, x0, #1
    b is_odd
1:  mov x0, #1
    ret
    .size is_even, . - is_even

    .type is_odd, %function
is_odd:
    sub x0, x0, #1
    cmp x0, #0
    b.ge is_even              // conditional tail call
    mov x0, #0
    ret
    .size is_odd, . - is_odd

// Bit tests: 1 if bit 0 is set, else 4 if bit 2 is set and x0 > 32, else 9.
    .type classify, %function
classify:
    tbnz x0, #0, 1f
    tbz w0, #2, 2f
    cmp x0, #32
    b.ls 2f
    mov x0, #4
    ret
1:  mov x0, #1
    ret
2:  mov x0, #9
    ret
    .size classify, . - classify

#include "print_decimal.inc"

// exit_group(x0 * x1).
    .type finish, %function
finish:
    mul x0, x0, x1
    mov x8, #94
    svc #0
    .size finish, . - finish
