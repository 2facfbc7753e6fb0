// Jump-table dispatches written by hand, one per function. Every function
// is called from module_main, so each is a start of its own. Case bodies
// are two words (8 bytes), so entry k of a table read relative to the first
// case is 2k.

    .macro FUNCTION name
    .text
    .p2align 4
    .global \name
    .hidden \name
    .type \name, %function
\name:
    .endm

    .macro CASES count
    .irp k, 0,1,2,3,4,5,6,7,8,9
    .if \k < \count
    mov     w0, #\k
    ret
    .endif
    .endr
    .endm

// CMP W8, #5 then B.HI to the default: six cases.
FUNCTION bound_hi
    mov     w8, w0
    cmp     w8, #5
    b.hi    1f
    adrp    x9, table_8
    add     x9, x9, :lo12:table_8
    ldrb    w10, [x9, w8, uxtw]
    adr     x11, 2f
    add     x11, x11, x10, lsl #2
    br      x11
2:  CASES 8
1:  mov     w0, #-1
    ret

// The same with B.HS: five cases.
FUNCTION bound_hs
    mov     w8, w0
    cmp     w8, #5
    b.hs    1f
    adrp    x9, table_8
    add     x9, x9, :lo12:table_8
    ldrb    w10, [x9, w8, uxtw]
    adr     x11, 2f
    add     x11, x11, x10, lsl #2
    br      x11
2:  CASES 8
1:  mov     w0, #-1
    ret

// No comparison: UBFX bounds the index to 8 values, but the fourth entry
// leaves the function, so three targets remain.
FUNCTION bound_ubfx
    ldr     w9, [x0]
    ubfx    w8, w9, #0, #3
    adrp    x9, table_bad_fourth
    add     x9, x9, :lo12:table_bad_fourth
    ldrb    w10, [x9, w8, uxtw]
    adr     x11, 2f
    add     x11, x11, w10, sxtb #2
    br      x11
2:  CASES 3

// Signed byte entries, some negative: cases before and after the dispatch.
FUNCTION signed_entries
    b       3f
.Lsigned_case0:
    mov     w0, #10
    ret
.Lsigned_case1:
    mov     w0, #11
    ret
3:  cmp     w0, #3
    b.hi    1f
    adrp    x1, table_signed
    add     x1, x1, :lo12:table_signed
    ldrsb   w2, [x1, w0, uxtw]
    adr     x3, .Lsigned_base
    add     x3, x3, w2, sxtb #2
    br      x3
.Lsigned_base:
    CASES 2
1:  mov     w0, #-1
    ret

// No bound at all (the index is loaded): 256 entries are guessed, but the
// table is the last thing in the image, so only its own entries are read.
FUNCTION clamped_at_end
    ldrb    w8, [x0]
    adrp    x9, table_at_end
    add     x9, x9, :lo12:table_at_end
    ldrb    w10, [x9, x8]
    adr     x11, 2f
    add     x11, x11, x10, lsl #2
    br      x11
2:  CASES 5

// A return through X30 built like a dispatch is never a table.
FUNCTION return_x30
    cmp     w0, #3
    b.hi    1f
    adrp    x9, table_8
    add     x9, x9, :lo12:table_8
    ldrb    w10, [x9, w0, uxtw]
    adr     x30, 2f
    add     x30, x30, x10, lsl #2
    br      x30
2:  CASES 4
1:  ret

// Halfword entries scaled by the index; clang's shape, base = first case.
FUNCTION halfword_scaled
    mov     w8, w0
    cmp     w8, #2
    b.hi    1f
    adrp    x9, table_half
    add     x9, x9, :lo12:table_half
    adr     x10, 2f
    ldrh    w11, [x9, x8, lsl #1]
    add     x10, x10, x11, lsl #2
    br      x10
2:  CASES 3
1:  mov     w0, #-1
    ret

// Word entries relative to the table itself, as clang writes large tables.
FUNCTION word_relative
    cmp     w0, #3
    b.hi    1f
    adrp    x9, table_words
    add     x9, x9, :lo12:table_words
    ldrsw   x10, [x9, w0, uxtw #2]
    add     x9, x9, x10
    br      x9
.Lwords_base:
    CASES 4
1:  mov     w0, #-1
    ret

// GCC's shape: the bound's B.LS jumps over the default to the dispatch.
FUNCTION bound_by_branch
    add     w0, w0, #2
    cmp     w0, #4
    b.ls    3f
    mov     w0, #-1
    ret
3:  adrp    x2, table_8
    add     x2, x2, :lo12:table_8
    ldrb    w2, [x2, w0, uxtw]
    adr     x0, 2f
    add     x2, x0, w2, sxtb #2
    br      x2
2:  CASES 5

// The table's address is built in front of a point that a branch from
// another function (split_cutter) makes a start of its own: the dispatch
// is still read, sliced from the function's own start.
FUNCTION split_in_front
    adrp    x23, table_8
    add     x23, x23, :lo12:table_8
    mov     w8, w0
.Lsplit_cut:
    cmp     w8, #5
    b.hi    1f
    ldrb    w10, [x23, w8, uxtw]
    adr     x11, 2f
    add     x11, x11, x10, lsl #2
    br      x11
2:  CASES 6
1:  mov     w0, #-1
    ret

// The table's address spilled to a stack slot and reloaded at the
// dispatch, its register holding another address in between, as gcc
// writes a large function short of registers.
FUNCTION spilled_base
    sub     sp, sp, #32
    adrp    x9, table_8
    add     x9, x9, :lo12:table_8
    str     x9, [sp, #8]
    adrp    x9, table_decoy
    add     x9, x9, :lo12:table_decoy
    ldrb    w12, [x9]
    cmp     w0, #2
    b.hi    1f
    ldr     x9, [sp, #8]
    ldrb    w10, [x9, w0, uxtw]
    adr     x11, 2f
    add     x11, x11, x10, lsl #2
    br      x11
2:  CASES 3
1:  mov     w0, #-1
    add     sp, sp, #32
    ret

FUNCTION split_cutter
    b       .Lsplit_cut

    .text
    .p2align 4
    .global module_main
    .type module_main, %function
module_main:
    stp     x29, x30, [sp, #-16]!
    bl      bound_hi
    bl      bound_hs
    bl      bound_ubfx
    bl      signed_entries
    bl      clamped_at_end
    bl      return_x30
    bl      halfword_scaled
    bl      word_relative
    bl      bound_by_branch
    bl      split_in_front
    bl      split_cutter
    bl      spilled_base
    ldp     x29, x30, [sp], #16
    ret

    .section .rodata.tables, "a", %progbits
table_8:
    .byte 0, 2, 4, 6, 8, 10, 12, 14
table_decoy:
    .byte 4, 2, 0
table_bad_fourth:
    .byte 0, 2, 4, 0x80, 0, 0, 0, 0
table_signed:
    .byte (.Lsigned_case0 - .Lsigned_base) / 4, (.Lsigned_case1 - .Lsigned_base) / 4, 0, 2
    .p2align 1
table_half:
    .hword 0, 2, 4
    .p2align 2
table_words:
    .word .Lwords_base - table_words, .Lwords_base - table_words + 8
    .word .Lwords_base - table_words + 16, .Lwords_base - table_words + 24

    // The last bytes of the image: nothing follows in .data or .bss.
    .section .data.zz_last, "aw", %progbits
table_at_end:
    .byte 0, 2, 4, 6, 8

    .section .note.GNU-stack, "", %progbits
