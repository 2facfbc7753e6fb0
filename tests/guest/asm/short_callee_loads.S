// Short functions (a few words, the kind a compiler inlines into its
// callers) read their arguments where the caller left them: a byte copy's
// count and pointers (counts 0 to 9 and 16, and overlapping ranges that
// copy byte by byte), registers read on one way only, a register read
// behind a call that leaves it alone and one behind a call that changes it,
// and a return address set by hand. Prints what each leaves: the copy's
// index, last byte and flags and the destination's words; the others' x0.
    .section .rodata
hex:
    .ascii "0123456789abcdef"

    .data
    .balign 16
source:
    .ascii "0123456789abcdefghijklmnopqrstuv"
target:
    .zero 32
// Cases: count, offset of the destination, offset of the source (both
// into `source` where the destination's offset has bit 7 set: overlapping).
cases:
    .byte 0, 0, 0
    .byte 1, 3, 0
    .byte 2, 0, 5
    .byte 7, 1, 2
    .byte 8, 0, 0
    .byte 9, 4, 3
    .byte 16, 8, 1
    .byte 9, 0x81, 0            // destination one above the source
    .byte 8, 0x80, 2            // destination two below the source
cases_end:

    .text
    .globl _start
    .type _start, %function
_start:
    adrp x19, cases
    add x19, x19, :lo12:cases
    adrp x20, cases_end
    add x20, x20, :lo12:cases_end
    adrp x21, source
    add x21, x21, :lo12:source
    adrp x22, target
    add x22, x22, :lo12:target
1:  bl refill
    ldrb w2, [x19]
    ldrb w0, [x19, #1]
    ldrb w1, [x19, #2]
    add x1, x21, x1
    add x23, x22, x0
    tbz w0, #7, 2f
    and x0, x0, #0x7f
    add x23, x21, x0
2:  mov x0, x23
    mov x3, #0x33               // what a count of zero leaves
    mov x4, #0x44
    cmn x2, #1                  // the caller's flags (0), which a count of zero keeps
    bl copy_bytes
    mrs x24, nzcv
    mov x25, x4
    mov x0, x3
    bl print
    mov x0, x25
    bl print
    mov x0, x24
    bl put_nzcv
    bl newline
    ldr x0, [x23]
    bl print
    ldr x0, [x23, #8]
    bl print
    ldr x0, [x23, #16]
    bl print
    add x19, x19, #3
    cmp x19, x20
    b.ne 1b

    // One way reads x1 and x2, the other x3 and x4.
    mov x0, #1
    mov x1, #0x1000
    mov x2, #0x234
    mov x3, #0xf0f0
    mov x4, #0x0ff0
    bl pick_way
    bl print
    mov x0, #0
    mov x1, #0x1000
    mov x2, #0x234
    mov x3, #0xf0f0
    mov x4, #0x0ff0
    bl pick_way
    bl print
    // x5 read behind a call that leaves it, x6 behind one that adds to it.
    mov x5, #0x5000
    mov x6, #0x66
    bl after_leaf
    bl print
    // The return address set by hand, into the middle of this function.
    mov x0, #0
    mov x1, #0x77
    mov x3, #0x7000
    mov x4, #0x0700
    adrp x30, 3f
    add x30, x30, :lo12:3f
    b pick_way
3:  bl print
    mov x0, #0
    mov x8, #93                 // exit
    svc #0
    .size _start, . - _start

// memcpy's loop as the test library has it.
    .type copy_bytes, %function
copy_bytes:
    cbz x2, 2f
    mov x3, #0
1:  ldrb w4, [x1, x3]
    strb w4, [x0, x3]
    add x3, x3, #1
    cmp x3, x2
    b.ne 1b
2:  ret
    .size copy_bytes, . - copy_bytes

    .type pick_way, %function
pick_way:
    cbz x0, 1f
    add x0, x1, x2
    ret
1:  eor x0, x3, x4
    ret
    .size pick_way, . - pick_way

    .type after_leaf, %function
after_leaf:
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    bl add_to_x6
    add x0, x5, x6
    ldp x29, x30, [sp], #16
    ret
    .size after_leaf, . - after_leaf

    .type add_to_x6, %function
add_to_x6:
    add x6, x6, #0x100
    ret
    .size add_to_x6, . - add_to_x6

// The source's 32 bytes again and the target's 32 bytes 0xee.
    .type refill, %function
refill:
    adrp x0, source
    add x0, x0, :lo12:source
    mov x1, #0x3130
    movk x1, #0x3332, lsl #16
    movk x1, #0x3534, lsl #32
    movk x1, #0x3736, lsl #48
    mov x2, #0x0808
    movk x2, #0x0808, lsl #16
    movk x2, #0x0808, lsl #32
    movk x2, #0x0808, lsl #48
    mov x3, #0
4:  str x1, [x0, x3]
    add x1, x1, x2
    add x3, x3, #8
    cmp x3, #32
    b.ne 4b
    mov x1, #0xeeee
    movk x1, #0xeeee, lsl #16
    movk x1, #0xeeee, lsl #32
    movk x1, #0xeeee, lsl #48
    stp x1, x1, [x0, #32]
    stp x1, x1, [x0, #48]
    ret
    .size refill, . - refill

#include "print_hex.inc"
#include "print_nzcv.inc"
