// Recursions whose byte loop counts up by one to an equality exit against a
// W register they test positive (gcc's `while (i < n && s[i])`): the lifter
// may read the bytes at the pointer plus the counter unmasked behind one
// test of the pointer at the entry. Each sums the bytes up to the first
// zero, at most n of them, once for each level of its recursion, and prints
// the sum: gcc's shape (the test in front of the access, entered past it),
// `add; cmp; b.ne` back, a count from 16 through a pointer 16 below the
// bytes, a count of 0 and a negative one, a tagged pointer, and a counter
// that the loop also tags (its bytes read through the tag, as the guest
// does: that loop must keep its mask). With arguments one reads through
// a pointer just inside the range the test lets through at the top of the
// window (one argument) and one byte above (two), or near the bottom where
// the count from 16 brings the pointer back to 0 (three) and one byte
// below (four): nothing is mapped there, and each faults.
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"

    .data
bytes:
    .byte 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16
    .byte 17, 18, 19, 20, 0, 99, 99, 99

    .equ TAG, 0x0100000000000000
    // The highest counter of a count to a positive W is 2^31 - 2.
    .equ TOP_INSIDE, 0x7fffffffff - 2147483646

    .text
// Calls fn with x0 = bytes + `offset` or-ed with `tag`, w1 = count,
// x2 = 2 further levels, and prints x0.
    .macro scan_line fn, offset, tag, count
    adrp x0, bytes
    add x0, x0, :lo12:bytes
    sub x0, x0, #(-(\offset))
    mov x9, #\tag
    orr x0, x0, x9
    mov x1, #\count
    mov x2, #2
    bl \fn
    bl print_line
    .endm

    .globl _start
    .type _start, %function
_start:
    ldr x21, [sp]             // argc
    scan_line scan, 0, 0, 5
    scan_line scan, 0, 0, 100
    scan_line scan, 0, 0, 0
    scan_line scan, 0, 0, -3
    scan_line scan, 0, TAG, 7
    scan_line scan_back, 0, 0, 6
    scan_line scan_back, 0, TAG, 100
    scan_line scan_from_16, -16, 0, 20
    scan_line scan_from_16, -16, 0, 16
    scan_line scan_tagging, 0, 0, 30
    cmp x21, #1
    b.eq 9f
    cmp x21, #4
    b.ge 3f
    movz x0, #(TOP_INSIDE >> 32), lsl #32
    movk x0, #((TOP_INSIDE >> 16) & 0xffff), lsl #16
    movk x0, #(TOP_INSIDE & 0xffff)
    cmp x21, #2
    b.eq 2f
    add x0, x0, #1
2:  mov x1, #1
    mov x2, #0
    bl scan
    bl print_line
    b 9f
3:  mov x0, #-16
    b.eq 4f
    sub x0, x0, #1
4:  mov x1, #17
    mov x2, #0
    bl scan_from_16
    bl print_line
9:  mov x0, #0
    mov x8, #93
    svc #0
    .size _start, . - _start

// Prints x0 and a newline.
    .type print_line, %function
print_line:
    mov x28, x30
    bl print_number
    mov x30, x28
    b newline
    .size print_line, . - print_line

    .macro open_scan
    stp x29, x30, [sp, #-48]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    str x21, [sp, #32]
    mov x3, #0
    .endm

// The sum in x3 and the levels in x2: x0 the sum of all levels.
    .macro close_scan fn
    mov x19, x3
    cbz x2, 9f
    sub x2, x2, #1
    bl \fn
    add x19, x19, x0
9:  mov x0, x19
    ldr x21, [sp, #32]
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #48
    ret
    .endm

    .type scan, %function
scan:
    open_scan
    mov x6, #0
    sxtw x9, w1
    cmp w1, #0
    b.le 8f
    b 2f
1:  cmp x6, x9
    b.eq 8f
2:  ldrb w7, [x0, x6]
    add x6, x6, #1
    add x3, x3, x7
    cbnz w7, 1b
8:  close_scan scan
    .size scan, . - scan

    .type scan_back, %function
scan_back:
    open_scan
    mov x6, #0
    sxtw x9, w1
    cmp w1, #0
    b.le 8f
2:  ldrb w7, [x0, x6]
    cbz w7, 8f
    add x6, x6, #1
    add x3, x3, x7
    cmp x6, x9
    b.ne 2b
8:  close_scan scan_back
    .size scan_back, . - scan_back

// From x0 + 16 on, to x0 + w1.
    .type scan_from_16, %function
scan_from_16:
    open_scan
    mov x6, #16
    sxtw x9, w1
    cmp w1, #16
    b.le 8f
2:  ldrb w7, [x0, x6]
    cbz w7, 8f
    add x6, x6, #1
    add x3, x3, x7
    cmp x9, x6
    b.ne 2b
8:  close_scan scan_from_16
    .size scan_from_16, . - scan_from_16

// The counter tagged on every pass: its reads go through the tag.
    .type scan_tagging, %function
scan_tagging:
    open_scan
    mov x10, #TAG
    mov x6, #0
    sxtw x9, w1
    cmp w1, #0
    b.le 8f
2:  ldrb w7, [x0, x6]
    cbz w7, 8f
    add x6, x6, #1
    orr x6, x6, x10
    add x3, x3, x7
    cmp x6, x9
    b.ne 2b
8:  close_scan scan_tagging
    .size scan_tagging, . - scan_tagging

#include "print_decimal.inc"
