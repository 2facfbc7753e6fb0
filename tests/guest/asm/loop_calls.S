// A loop with two back edges whose ranges cross, a call on every turn, a
// register set in front of it that the callee reads and writes but the
// loop's own words never touch (each call must see the value the one before
// left, the first the one set in front of the loop) and one that the
// callee reads and the loop's words change between the calls; then a loop
// whose rarer way lies behind it and jumps back into the turn, with a
// register set in front of it that the callee reads and nothing writes;
// then one entered behind a test whose other way calls the callee once,
// which reads that register too (its store in front of the loop must stand
// in front of the test), taken both ways.
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"

    .text
    .globl _start
    .type _start, %function
_start:
    mov x3, #100
    mov x19, #0
    mov x20, #0
    mov x4, #1
    b 2f
1:  add x19, x19, #1          // the first back edge's target
    lsl x4, x4, #1
    cmp x19, #9
    b.ge 3f
2:  mov x0, x19               // the second's, inside the first loop
    bl bump
    add x20, x20, x0
    tbz x19, #0, 1b           // the first back edge
    add x19, x19, #1
    cmp x19, #9
    b.lt 2b                   // the second, behind the first
3:  mov x21, x3
    mov x0, x20
    bl print_number           // the sum of x19 + x3 + x4 over the calls
    mov x0, x21
    bl print_number           // 100 + the number of calls
    bl newline
    mov x3, #7
    mov x4, #5                // read by every call, written by none
    mov x19, #10
    mov x20, #0
4:  tbnz x19, #1, 6f          // the rarer way, behind the loop
    mov x0, x19
    bl bump
5:  add x20, x20, x0          // back into the turn
    subs x19, x19, #1
    b.ne 4b
    mov x21, x3
    mov x0, x20
    bl print_number
    mov x0, x21
    bl print_number           // 7 + the number of calls
    bl newline
    mov x0, #3
    bl guarded
    bl print_number
    mov x0, #0
    bl guarded
    bl print_number
    bl newline
    mov x0, #0
    mov x8, #94
    svc #0
6:  add x0, x19, #100
    bl bump
    b 5b
    .size _start, . - _start

// The sum of bump over n (x0) down to 1, or bump of 1 where n is 0, with
// x4 = n + 11 set in front of the test.
    .type guarded, %function
guarded:
    stp x29, x30, [sp, #-32]!
    stp x19, x20, [sp, #16]
    mov x19, x0
    mov x20, #0
    add x4, x0, #11
    cbz x19, 2f               // the other way: one call, which reads x4
1:  mov x0, x19
    bl bump
    add x20, x20, x0
    subs x19, x19, #1
    b.ne 1b
    mov x0, x20
    b 3f
2:  mov x0, #1
    bl bump
3:  ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
    .size guarded, . - guarded

// x0 + x3 + x4 times 3, and x3 one more.
    .type bump, %function
bump:
    add x0, x0, x3
    add x0, x0, x4
    add x0, x0, x0, lsl #1
    add x3, x3, #1
    ret
    .size bump, . - bump

#include "print_decimal.inc"
