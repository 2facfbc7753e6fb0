// Byte-fill loops (memset's: strb post-indexed by one, cmp, b.ne back) of
// every length class at several offsets, through a tagged pointer, with the
// compare either way round, as the test library's memset (a count of zero
// among them) and inside a longer function. Prints the flags, the pointer
// and the end (less the buffer's address) and the value register each loop
// leaves, and a hash of the buffer around the bytes.
    .section .rodata
hex:
    .ascii "0123456789abcdef"

    .data
    .balign 16
source:
    .ascii "fill loops over guest memory, tagged and untagged pointers!!!!!!"
scratch:
    .zero 64
// Cases: offset into `scratch`, count, tag of the pointer (its top byte).
cases:
    .byte 0, 1, 0
    .byte 3, 2, 0
    .byte 5, 3, 0
    .byte 1, 4, 0
    .byte 2, 7, 0
    .byte 0, 8, 0
    .byte 7, 9, 0
    .byte 4, 16, 0
    .byte 9, 17, 0
    .byte 0, 24, 0              // a list node's three words
    .byte 11, 31, 0
    .byte 0, 64, 0              // the whole buffer
    .byte 6, 12, 0xff           // a tagged pointer
cases_end:

    .text
    .globl _start
    .type _start, %function
_start:
    adrp x21, scratch
    add x21, x21, :lo12:scratch
    adrp x19, cases
    add x19, x19, :lo12:cases
    adrp x20, cases_end
    add x20, x20, :lo12:cases_end
1:  mov x22, #3                 // fill_up, fill_down, fill_long
2:  bl refill
    ldrb w0, [x19]
    ldrb w2, [x19, #1]
    ldrb w4, [x19, #2]
    add x3, x21, x0
    orr x3, x3, x4, lsl #56
    add x4, x3, x2
    // The byte to store is the value's low byte; the rest is not stored.
    mov x1, #0x5a00
    movk x1, #0x1234, lsl #48
    add x1, x1, x0
    add x1, x1, x22
    adds x5, x2, #0             // flags before the loop: none set
    cmp x22, #2
    b.eq 3f
    b.lo 4f
    bl fill_up
    b 5f
3:  bl fill_down
    b 5f
4:  bl fill_long
5:  bl report
    subs x22, x22, #1
    b.ne 2b
    add x19, x19, #3
    cmp x19, x20
    b.ne 1b
    // The test library's memset, for 0 bytes and for 10.
    mov x22, #0
6:  bl refill
    add x0, x21, #5
    mov x1, #0x3c1
    mov x2, x22
    cmp x2, x2                  // Z and C set before
    bl memset_n
    bl report
    add x22, x22, #10
    cmp x22, #20
    b.ne 6b
    mov x0, #0
    mov x8, #93                 // exit
    svc #0
    .size _start, . - _start

// Prints NZCV, x3 and x4 less `scratch`, x1, and the buffer's hash.
    .type report, %function
report:
    mov x29, x30
    mrs x0, nzcv
    mov x23, x3
    mov x24, x4
    mov x25, x1
    bl print
    sub x0, x23, x21
    bl print
    sub x0, x24, x21
    bl print
    mov x0, x25
    bl print
    bl scratch_hash
    bl print
    mov x30, x29
    ret
    .size report, . - report

// The loop alone, from x3 up to x4.
    .type fill_up, %function
fill_up:
    strb w1, [x3], #1
    cmp x3, x4
    b.ne fill_up
    ret
    .size fill_up, . - fill_up

// The same with the compare's registers the other way round.
    .type fill_down, %function
fill_down:
    strb w1, [x3], #1
    cmp x4, x3
    b.ne fill_down
    ret
    .size fill_down, . - fill_down

// The loop inside a function of more than 16 words.
    .type fill_long, %function
fill_long:
    mov x6, x3
    mov x7, x4
    eor x8, x6, x7
    add x8, x8, #1
    lsr x8, x8, #1
    add x8, x8, x6
    eor x8, x8, x7
    sub x8, x8, #3
    mov x9, x8
    add x9, x9, #2
    eor x9, x9, x8
    mov x3, x6
1:  strb w1, [x3], #1
    cmp x3, x7
    b.ne 1b
    add x9, x9, x8
    eor x9, x9, x6
    ret
    .size fill_long, . - fill_long

// The test library's memset: x2 copies of the byte w1 from x0 on.
    .type memset_n, %function
memset_n:
    add x4, x0, x2
    and w1, w1, #0xff
    mov x3, x0
    cbz x2, 2f
1:  strb w1, [x3], #1
    cmp x3, x4
    b.ne 1b
2:  ret
    .size memset_n, . - memset_n

#include "scratch_bytes.inc"

#include "print_hex.inc"
