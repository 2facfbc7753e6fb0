// Counted loops that may also leave by a second exit, some entered at a
// label inside them: each leaves by either exit at the first, a middle and
// the last pass, over the data's last bytes and words (the top the count's
// bound gives), and through pointers with a tag (above the window, which
// then runs the masked copy) or without. Prints, for every case, the count,
// NZCV, the pointer's offset or the loop's sum, and a hash of the data.
    .section .rodata
hex:
    .ascii "0123456789abcdef"
// The byte loop's cases: first index, last index, the index the second
// exit leaves at (ends the pass in front of it), tags of data and key.
xor_cases:
    .quad 0, 15, 64, 0, 0                   // leaves by the count
    .quad 0, 15, 1, 0, 0                    // by the second exit after the first pass
    .quad 0, 15, 7, 0, 0                    // in the middle
    .quad 0, 15, 15, 0, 0                   // in front of the last pass
    .quad 5, 5, 64, 0, 0                    // one pass: the count ends at entry
    .quad 48, 63, 64, 0, 0                  // up to the data's last byte
    .quad 48, 63, 63, 0, 0
    .quad 47, 62, 64, 0, 0                  // one byte below it
    .quad 0, 15, 64, 0x0100000000000000, 0  // the data's pointer just above the window
    .quad 0, 15, 7, 0x0100000000000000, 0
    .quad 48, 63, 49, 0, 0xff00000000000000 // the key's tagged
    .quad 48, 63, 64, 0, 0xff00000000000000
xor_cases_end:
// The word loop's cases: first count, its bound (32 bits), the word index
// whose value stops the loop (the second exit), tag of the pointer.
word_cases:
    .quad 0, 16, 99, 0                      // by the count
    .quad 0, 16, 0, 0                       // by the second exit at the first pass
    .quad 0, 16, 9, 0                       // in the middle
    .quad 0, 16, 15, 0                      // at the last pass
    .quad 0xfffffffe, 14, 99, 0             // a count across its 32 bits' wrap
    .quad 5, 5, 99, 0                       // a count at its bound: runs through the wrap to the sentinel
    .quad 0, 16, 99, 0x0100000000000000     // tagged
    .quad 0, 16, 9, 0x0100000000000000
word_cases_end:

    .data
    .balign 16
data:
    .ascii "loops that leave early and loops entered in the middle, tagged!!"
key:
    .ascii "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+/"
words:
    .word 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59
    .word 99                                // the sentinel past the last
words_end:
    .zero 128                               // the word loop's sums

    .text
    .globl _start
    .type _start, %function
_start:
    bl xor_loops
    bl word_loops
    bl stepped_after_entry
    bl stepped_on_both_sides
    mov x0, #0
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

// The counter-mode XOR loop: entered at its second label, the count as the
// index, the second exit in front of it, steps in front of the label.
    .type xor_loops, %function
xor_loops:
    stp x29, x30, [sp, #-48]!
    stp x19, x20, [sp, #16]
    stp x21, x22, [sp, #32]
    adrp x19, xor_cases
    add x19, x19, :lo12:xor_cases
    adrp x20, xor_cases_end
    add x20, x20, :lo12:xor_cases_end
    adrp x21, data
    add x21, x21, :lo12:data
1:  ldp x0, x3, [x19]
    ldp x4, x5, [x19, #16]
    ldr x6, [x19, #32]
    orr x1, x21, x5
    add x2, x21, #64
    orr x2, x2, x6
    b 3f
2:  add x0, x0, #1
    cmp x0, x4
    b.eq 4f
3:  ldrb w5, [x1, x0]
    ldrb w6, [x2, x0]
    eor w5, w5, w6
    strb w5, [x1, x0]
    cmp x0, x3
    b.ne 2b
4:  mrs x22, nzcv
    bl print
    mov x0, x22
    bl print
    bl print_hash
    add x19, x19, #40
    cmp x19, x20
    b.ne 1b
    ldp x21, x22, [sp, #32]
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #48
    ret
    .size xor_loops, . - xor_loops

// A 32-bit count with a pointer stepped beside it, entered at its start;
// the second exit tests the word loaded through the pointer.
    .type word_loops, %function
word_loops:
    stp x29, x30, [sp, #-48]!
    stp x19, x20, [sp, #16]
    stp x21, x22, [sp, #32]
    adrp x19, word_cases
    add x19, x19, :lo12:word_cases
    adrp x20, word_cases_end
    add x20, x20, :lo12:word_cases_end
    adrp x21, words
    add x21, x21, :lo12:words
1:  ldp x2, x3, [x19]
    ldp x4, x5, [x19, #16]
    mov x6, #16
    cmp x4, #16
    csel x4, x4, x6, lo
    ldr w7, [x21, x4, lsl #2]   // words[16] is the sentinel: no second exit
    orr x1, x21, x5
    mov x10, #0
2:  ldr w6, [x1]
    add x1, x1, #4
    cmp w6, w7
    b.eq 3f
    eor x10, x6, x10, ror #7
    str w10, [x1, #64]
    add w2, w2, #1
    cmp w2, w3
    b.ne 2b
3:  mrs x9, nzcv
    and x1, x1, #0xffffffffffffff
    sub x11, x1, x21
    mov x0, x2
    mov x1, x9
    mov x2, x11
    bl print3
    mov x0, x10
    bl print
    add x19, x19, #32
    cmp x19, x20
    b.ne 1b
    ldp x21, x22, [sp, #32]
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #48
    ret
    .size word_loops, . - word_loops

// Entered at its second label, with the second exit and every step behind
// it: a pointer stepped beside a 64-bit count, read in front of the label,
// untagged and tagged, leaving by the count and by the second exit.
    .type stepped_after_entry, %function
stepped_after_entry:
    stp x29, x30, [sp, #-32]!
    stp x19, x20, [sp, #16]
    adrp x19, words
    add x19, x19, :lo12:words
    mov x20, #0
1:  mov x1, x19
    lsl x9, x20, #3
    orr x1, x1, x9, lsl #53     // tags 0 and 0x0100000000000000
    mov x0, #0
    mov x3, #15
    mov x10, #0
    ldr w7, [x19, #4]           // 5: the second exit at the first load
    mov x8, #0x10000000000      // never: the count's exit
    tst x20, #2
    csel x7, x7, x8, ne
    b 3f
2:  ldr w5, [x1]
    eor x10, x10, x5
3:  cmp x10, x7
    b.eq 4f
    add x1, x1, #4
    add x0, x0, #1
    cmp x0, x3
    b.ne 2b
4:  mrs x9, nzcv
    and x1, x1, #0xffffffffffffff
    sub x2, x1, x19
    mov x1, x9
    bl print3
    mov x0, x10
    bl print
    add x20, x20, #1
    cmp x20, #4
    b.ne 1b
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
    .size stepped_after_entry, . - stepped_after_entry

// Entered at its second label with the count stepped in front of it and the
// pointer behind it: from that entry the pointer steps once more than the
// count, a loop the window test leaves as it is.
    .type stepped_on_both_sides, %function
stepped_on_both_sides:
    stp x29, x30, [sp, #-32]!
    stp x19, x20, [sp, #16]
    adrp x19, words
    add x19, x19, :lo12:words
    mov x20, #0
1:  mov x1, x19
    orr x1, x1, x20, lsl #56
    mov x0, #0
    mov x3, #14
    mov x10, #0
    b 3f
2:  add x0, x0, #1
    ldr w5, [x1]
    eor x10, x5, x10, ror #3
3:  ldr w6, [x1, #4]
    add x10, x10, x6
    add x1, x1, #4
    cmp x0, x3
    b.ne 2b
    mrs x9, nzcv
    and x1, x1, #0xffffffffffffff
    sub x2, x1, x19
    mov x0, x10
    mov x1, x9
    bl print3
    add x20, x20, #1
    cmp x20, #2
    b.ne 1b
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
    .size stepped_on_both_sides, . - stepped_on_both_sides

// Prints a hash of the data's 64 bytes.
    .type print_hash, %function
print_hash:
    adrp x1, data
    add x1, x1, :lo12:data
    mov x0, #0
    mov x2, #0
1:  ldrb w3, [x1, x2]
    eor x0, x3, x0, ror #9
    add x2, x2, #1
    cmp x2, #64
    b.ne 1b
    b print
    .size print_hash, . - print_hash

// Prints x0, x1 and x2; changes x0 to x5 and x8 only.
    .type print3, %function
print3:
    stp x29, x30, [sp, #-32]!
    stp x1, x2, [sp, #16]
    bl print
    ldr x0, [sp, #16]
    bl print
    ldr x0, [sp, #24]
    bl print
    ldp x29, x30, [sp], #32
    ret
    .size print3, . - print3

#include "print_hex.inc"
