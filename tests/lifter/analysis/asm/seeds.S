// Function starts from every kind of source, tail calls into the middle of
// another function, and padding between functions. Functions that must be
// found by a particular source are reached only that way.

    .macro FUNCTION name
    .text
    .p2align 4
    .global \name
    .hidden \name
    .type \name, %function
\name:
    .endm

// A conditional branch inside its own region adds nothing; the B lands in
// the middle of tail_host and makes a start there.
FUNCTION tail_source
    cbz     w0, 1f
    b       .Ltail_middle
1:  ret

FUNCTION tail_host
    mov     w0, #1
.Ltail_middle:
    add     w0, w0, #2
    ret

// Trailing NOP, BRK, zero, small-number and trap words are not code.
FUNCTION padded
    mov     w0, #3
    ret
    nop
    brk     #1
    .word   0
    .word   0x0000abcd
    .word   0xe7ffdefe

// Nothing but filler: the function keeps its first word.
FUNCTION only_filler
    nop
    nop
    .word   0

// ADRP then ADD into the same register keeps the page, so the second ADD
// forms page + its own offset.
FUNCTION addresses
    adrp    x1, address_a
    add     x1, x1, :lo12:address_a
    add     x2, x1, :lo12:address_b
    adr     x3, address_c
    ret

FUNCTION address_a
    ret
FUNCTION address_b
    ret
FUNCTION address_c
    ret

// BL to two words ahead over a data word, then LDR from X30: the data word
// is the position-relative address of pic_target.
FUNCTION pic_word
    bl      1f
    .word   pic_target - .
1:  ldr     w9, [x30]
    ret

FUNCTION pic_target
    ret

// Reached only through the pointer in .data (a relative relocation).
FUNCTION reloc_target
    ret

    .text
    .p2align 4
    .global module_main
    .type module_main, %function
module_main:
    stp     x29, x30, [sp, #-16]!
    bl      tail_source
    bl      tail_host
    bl      padded
    bl      only_filler
    bl      addresses
    bl      pic_word
    ldp     x29, x30, [sp], #16
    ret

    .data
    .p2align 3
pointer:
    .quad   reloc_target

    .section .note.GNU-stack, "", %progbits
