// Register branches that do not resolve, one per function, each named
// after the failure it shows. Those shaped like a table dispatch (an ADD of
// a register-offset load) count as unresolved; the others are plain
// indirect jumps.

    .macro FUNCTION name
    .text
    .p2align 4
    .global \name
    .hidden \name
    .type \name, %function
\name:
    .endm

// 324: nothing in reach defines the branch register.
FUNCTION fail_324_no_definition
    br      x5

// 336: a jump through a table of addresses, not an ADD.
FUNCTION fail_336_not_an_add
    ldr     x9, [x1, x0, lsl #3]
    br      x9

// 356: an ADD of two registers that no load fed.
FUNCTION fail_356_no_entry_load
    add     x9, x0, x1
    br      x9

// 362: halfword entries read with an unscaled index.
FUNCTION fail_362_unscaled
    cmp     w0, #3
    b.hi    1f
    adrp    x9, table_small
    add     x9, x9, :lo12:table_small
    ldrh    w10, [x9, x0]
    adr     x11, 2f
    add     x11, x11, x10, lsl #2
    br      x11
2:  ret
1:  ret

// 367: the table's address comes in as an argument.
FUNCTION fail_367_no_table_address
    cmp     w1, #3
    b.hi    1f
    ldrb    w10, [x0, w1, uxtw]
    adr     x11, 2f
    add     x11, x11, x10, lsl #2
    br      x11
2:  ret
1:  ret

// 376: an exact bound over a table beyond the image's end.
FUNCTION fail_376_past_image
    cmp     w0, #3
    b.hi    1f
    adrp    x9, table_small + 0x100000
    add     x9, x9, :lo12:table_small + 0x100000
    ldrb    w10, [x9, w0, uxtw]
    adr     x11, 2f
    add     x11, x11, x10, lsl #2
    br      x11
2:  ret
1:  ret

// 376 as well: the only hint is another value's CMP #0 with B.LO, from
// which no entries would be guessed.
FUNCTION fail_376_guessed_empty
    ldr     w8, [x0]
    cmp     w1, #0
    b.lo    1f
    adrp    x9, table_small
    add     x9, x9, :lo12:table_small
    ldrb    w10, [x9, w8, uxtw]
    adr     x11, 2f
    add     x11, x11, x10, lsl #2
    br      x11
2:  ret
1:  ret

// 396: an exact bound of four entries, the third leaving the function.
FUNCTION fail_396_bad_entry
    cmp     w0, #3
    b.hi    1f
    adrp    x9, table_bad_third
    add     x9, x9, :lo12:table_bad_third
    ldrb    w10, [x9, w0, uxtw]
    adr     x11, 2f
    add     x11, x11, w10, sxtb #2
    br      x11
2:  ret
    ret
1:  ret

    .text
    .p2align 4
    .global module_main
    .type module_main, %function
module_main:
    stp     x29, x30, [sp, #-16]!
    bl      fail_324_no_definition
    bl      fail_336_not_an_add
    bl      fail_356_no_entry_load
    bl      fail_362_unscaled
    bl      fail_367_no_table_address
    bl      fail_376_past_image
    bl      fail_376_guessed_empty
    bl      fail_396_bad_entry
    ldp     x29, x30, [sp], #16
    ret

    .section .rodata.tables, "a", %progbits
    .p2align 2
table_small:
    .hword 0, 0, 0, 0
table_bad_third:
    .byte 0, 1, 0x80, 1

    .section .note.GNU-stack, "", %progbits
