// Functions that call themselves, whose argument registers the calls of
// themselves hand over in host registers. keep changes x1 and x2 on its
// way to the call of itself and leaves them as they came on its way back
// at the bottom, and reads both after its call: each caller finds there
// what the level below left. twice calls itself twice in a row and reads
// x3 only after its calls: the second call hands the x3 that the first left,
// read by nothing in between. Both are called from _start and from outer,
// which reads the registers after its call too. Each line prints x0 and the
// registers as the caller finds them. scaled_sum is called only through a
// register; six_sum reads six argument registers. add_seven hands back
// six_sum's x0 by a tail call, which _start reads; jump_sum leaves through
// a register. raise_two and raise_one never write x0, which _start reads
// after calling them.
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"

    .text
    .globl _start
    .type _start, %function
_start:
    mov x0, #4
    mov x1, #10
    mov x2, #100
    bl keep
    bl print_three            // 450 22 110
    mov x0, #2
    mov x3, #5
    bl twice
    mov x1, x3
    mov x2, #0
    bl print_three            // 22 9 0
    mov x0, #3
    bl outer                  // 114 17 106, then 51 17 0
    adr x9, scaled_sum
    mov x0, #6
    mov x1, #7
    blr x9
    mov x2, #1
    bl print_three            // 49 7 1
    mov x0, #1
    mov x1, #2
    mov x2, #3
    mov x3, #4
    mov x4, #5
    mov x5, #6
    bl six_sum
    bl print_three            // 21 2 3
    mov x0, #1
    mov x1, #2
    mov x2, #3
    mov x3, #4
    mov x4, #5
    mov x5, #6
    bl add_seven
    add x0, x0, #1
    bl print_three            // 29 2 3
    adr x9, scaled_sum
    mov x0, #5
    mov x1, #2
    bl jump_sum
    mov x2, #2
    bl print_three            // 18 3 2
    mov x0, #40
    mov x1, #1
    mov x2, #4
    bl raise_two
    bl print_three            // 40 3 4
    mov x0, #0
    mov x8, #93
    svc #0
    .size _start, . - _start

// x0: the depth left, x1 and x2 handed down changed; at the bottom x0 = 1
// and x1 and x2 go back up as they came. Every level returns x1 * depth +
// x2 over the level below's.
    .type keep, %function
keep:
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    cbz x0, 1f
    mov x19, x0
    sub x0, x0, #1
    add x1, x1, #3
    add x2, x2, x19
    bl keep
    mul x20, x1, x19
    add x20, x20, x2
    add x0, x0, x20
2:  ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
1:  mov x0, #1
    b 2b
    .size keep, . - keep

// x0: the depth left, x3 a count that each level above the bottom raises
// by its depth after its two calls; it returns the sum of its calls' x0
// and the x3 the second left.
    .type twice, %function
twice:
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    cbz x0, 1f
    mov x19, x0
    sub x0, x0, #1
    bl twice
    mov x20, x0
    sub x0, x19, #1
    bl twice
    add x0, x0, x20
    add x0, x0, x3
    add x3, x3, x19
2:  ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
1:  mov x0, #1
    b 2b
    .size twice, . - twice

// Calls keep with x0 and twice with x0 - 1 from another function, and
// prints what each left in x0 to x3.
    .type outer, %function
outer:
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    mov x19, x0
    mov x1, #7
    mov x2, #100
    bl keep
    bl print_three
    sub x0, x19, #1
    mov x3, #16
    bl twice
    mov x1, x3
    mov x2, #0
    bl print_three
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
    .size outer, . - outer

// x0 * x1 + x1, reached only through a register: no direct call hands it
// x0 and x1.
    .type scaled_sum, %function
scaled_sum:
    madd x0, x0, x1, x1
    ret
    .size scaled_sum, . - scaled_sum

// x0 + x1 + ... + x5: six argument registers, of which a call from
// another function hands five.
    .type six_sum, %function
six_sum:
    add x0, x0, x1
    add x0, x0, x2
    add x0, x0, x3
    add x0, x0, x4
    add x0, x0, x5
    ret
    .size six_sum, . - six_sum

// six_sum with x5 + 7: a tail call.
    .type add_seven, %function
add_seven:
    add x5, x5, #7
    b six_sum
    .size add_seven, . - add_seven

// scaled_sum, through x9, with x1 + 1.
    .type jump_sum, %function
jump_sum:
    add x1, x1, #1
    br x9
    .size jump_sum, . - jump_sum

// x1 + 2, by a tail call of raise_one: x0 stays as it came.
    .type raise_two, %function
raise_two:
    add x1, x1, #1
    b raise_one
    .size raise_two, . - raise_two

// x1 + 1; x0 stays as it came.
    .type raise_one, %function
raise_one:
    add x1, x1, #1
    ret
    .size raise_one, . - raise_one

// Prints x0, x1 and x2 and a newline.
    .type print_three, %function
print_three:
    stp x29, x30, [sp, #-32]!
    stp x21, x22, [sp, #16]
    mov x21, x1
    mov x22, x2
    bl print_number
    mov x0, x21
    bl print_number
    mov x0, x22
    bl print_number
    bl newline
    ldp x21, x22, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
    .size print_three, . - print_three

#include "print_decimal.inc"

// Last in the text, so the lifter translates it last: its floating-point
// word keeps the gate state for its whole body, which no body in front of
// it takes from it.
    .text
    .type last_scales, %function
last_scales:
    fmul d0, d0, d1
    ret
    .size last_scales, . - last_scales
