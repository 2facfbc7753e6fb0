// Accesses through registers that an ADRP set to the image's tables, after
// a loop in front of them: bytes, halves, words and doublewords at
// immediates and at zero-extended W indices, loaded signed and unsigned and
// stored. The same accesses through a register that one way in tags (its
// top byte set, as a tagged pointer), that a callee tags, and that a loop
// steps by a register: those hold no image address there, and the accesses
// must reach the tables through the tag as the processor's top byte ignore
// does. Prints what each function reads.
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"
    .balign 8
table:
    .byte 3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3
    .byte 0xf2, 0x83, 0x84, 0x95, 0xa6, 0xb7, 0xc8, 0xd9
    .quad 0x0123456789abcdef, 0xfedcba9876543210

    .data
    .balign 8
cells:
    .quad 0, 0, 0, 0

    .text
    .globl _start
    .type _start, %function
_start:
    mov x0, #5
    bl lookups
    bl print_number
    mov x0, #0
    bl tagged_on_one_way
    bl print_number
    mov x0, #1
    bl tagged_on_one_way
    bl print_number
    bl tagged_by_callee
    bl print_number
    bl stepped_in_loop
    bl print_number
    bl newline
    mov x0, #0
    mov x8, #94
    svc #0
    .size _start, . - _start

// A sum of table entries through x13 and stores through x14, both set once
// in front of a loop of x0 passes.
    .type lookups, %function
lookups:
    adrp x13, table
    add x13, x13, :lo12:table
    adrp x14, cells
    add x14, x14, :lo12:cells
    mov x9, #0
1:  add x9, x9, #3
    subs x0, x0, #1
    b.ne 1b
    mov w7, #7
    ldrb w1, [x13, w7, uxtw]      // 6
    ldrb w2, [x13, #19]           // 0x95
    ldrsb x3, [x13, #16]          // -14
    ldrh w4, [x13, w7, uxtw #1]   // 0x0e09 (bytes 14, 15)
    ldrsh w5, [x13, #18]          // 0x9584 as signed
    ldr w6, [x13, #4]
    ldr x10, [x13, #24]
    mov w11, #3
    ldr x12, [x13, w11, uxtw #3]  // the second doubleword
    add x1, x1, x2
    add x1, x1, x3
    add x1, x1, x4
    add x1, x1, w5, sxtw
    add x1, x1, x6
    eor x1, x1, x10
    eor x1, x1, x12
    str x1, [x14, #8]
    strh w7, [x14, #16]
    mov w15, #3
    str w9, [x14, w15, uxtw #2]
    ldr x0, [x14, #8]
    ldrh w2, [x14, #16]
    ldr w3, [x14, #12]
    add x0, x0, x2
    add x0, x0, x3
    lsr x0, x0, #8
    ret
    .size lookups, . - lookups

// x13 tagged where x0 is not zero, then read after a loop.
    .type tagged_on_one_way, %function
tagged_on_one_way:
    adrp x13, table
    add x13, x13, :lo12:table
    cbz x0, 1f
    orr x13, x13, #0xff00000000000000
1:  mov x9, #4
2:  subs x9, x9, #1
    b.ne 2b
    mov w7, #5
    ldrb w1, [x13, w7, uxtw]
    ldr w2, [x13, #8]
    add x0, x1, x2
    ret
    .size tagged_on_one_way, . - tagged_on_one_way

    .type tag_x13, %function
tag_x13:
    orr x13, x13, #0x7e00000000000000
    ret
    .size tag_x13, . - tag_x13

// x13 set in front of a call whose callee tags it.
    .type tagged_by_callee, %function
tagged_by_callee:
    mov x16, x30
    adrp x13, table
    add x13, x13, :lo12:table
    bl tag_x13
    mov w7, #9
    ldrb w1, [x13, w7, uxtw]
    ldrh w2, [x13, #20]
    add x0, x1, x2
    mov x30, x16
    ret
    .size tagged_by_callee, . - tagged_by_callee

// x13 stepped by a register inside the loop, the last step a tag.
    .type stepped_in_loop, %function
stepped_in_loop:
    adrp x13, table
    add x13, x13, :lo12:table
    mov x9, #1
    mov x10, #3
1:  ldrb w1, [x13, #2]
    add x13, x13, x9
    subs x10, x10, #1
    b.ne 1b
    mov x9, #0x3c00000000000000
    add x13, x13, x9
    mov w7, #1
    ldrb w2, [x13, w7, uxtw]
    ldrb w3, [x13, #0]
    add x0, x1, x2
    add x0, x0, x3
    ret
    .size stepped_in_loop, . - stepped_in_loop

#include "print_decimal.inc"
