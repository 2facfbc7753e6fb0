// Counted loops whose accesses are based on a register that each pass sets
// to an invariant base plus the count shifted left, as a hash's round loop
// reads its constants and its message words (`lsl x2, x6, #2; add x3, x9,
// x2; ldur w7, [x3, #-4]`), entered at a label inside the loop or at its
// start: from a word below a table to a word past its end, one pass, and
// with either base tagged in its top byte (which the unmasked copy must
// not take). Then the loops that must stay masked: the base written again
// between its sum and its access, a sum in front of the inner label that
// the first pass does not run, a base the loop itself changes, and a shift
// of a register other than the count. Prints, for every case, the sum and
// a hash of the words the loop stored.
    .section .rodata
hex:
    .ascii "0123456789abcdef"
    .balign 8
    .word 0x5eed0001                        // one word below the table
table:
    .word 0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5
    .word 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174
table_end:
    .word 0x5eed0002                        // one word past its end
    .balign 8
doubles:
    .quad 0x0123456789abcdef, 0x1111111111111111, 0x2222222222222222, 0x3333333333333333
    .quad 0x4444444444444444, 0x5555555555555555, 0x6666666666666666, 0x7777777777777777
// The round loop's cases: first count, the count's end, tags of the table
// and of the frame's words.
round_cases:
    .quad 1, 17, 0, 0                       // the table's sixteen words
    .quad 0, 17, 0, 0                       // from the word below it
    .quad 1, 18, 0, 0                       // to the word past its end
    .quad 16, 17, 0, 0                      // one pass
    .quad 1, 17, 0x0100000000000000, 0      // the table's base tagged
    .quad 1, 17, 0, 0xff00000000000000      // the frame's base tagged
round_cases_end:
// The other loops' cases: first count, end, a tag for the base, a tag for
// the second register the loop reads.
other_cases:
    .quad 0, 8, 0, 0
    .quad 3, 5, 0, 0
    .quad 0, 8, 0x0100000000000000, 0
    .quad 0, 8, 0, 0x0100000000000000
other_cases_end:

    .text
    .globl _start
    .type _start, %function
_start:
    bl rounds
    adrp x19, other_cases
    add x19, x19, :lo12:other_cases
    adrp x20, other_cases_end
    add x20, x20, :lo12:other_cases_end
1:  ldp x0, x1, [x19]
    ldp x2, x3, [x19, #16]
    bl shifted_sums
    bl print
    ldp x0, x1, [x19]
    ldp x2, x3, [x19, #16]
    bl written_again
    bl print
    ldp x0, x1, [x19]
    ldp x2, x3, [x19, #16]
    bl entered_past_sum
    bl print
    ldp x0, x1, [x19]
    ldp x2, x3, [x19, #16]
    bl moving_base
    bl print
    ldp x0, x1, [x19]
    ldp x2, x3, [x19, #16]
    bl other_shifted
    bl print
    add x19, x19, #32
    cmp x19, x20
    b.ne 1b
    mov x0, #0
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

// The hash's round loop, entered at its second label: the count's shifted
// copy added to the table and to the frame's words, read at -4 from both,
// the sum stored back through the frame's.
    .type rounds, %function
rounds:
    stp x29, x30, [sp, #-48]!
    stp x19, x20, [sp, #16]
    stp x21, x22, [sp, #32]
    sub sp, sp, #96
    adrp x19, round_cases
    add x19, x19, :lo12:round_cases
    adrp x20, round_cases_end
    add x20, x20, :lo12:round_cases_end
1:  mov x4, #0                  // the frame's 24 words, anew each case
    mov w5, #0x79b9
    movk w5, #0x9e37, lsl #16
2:  mul w6, w4, w5
    str w6, [sp, x4, lsl #2]
    add x4, x4, #1
    cmp x4, #24
    b.ne 2b
    ldp x6, x12, [x19]
    ldp x13, x14, [x19, #16]
    adrp x9, table
    add x9, x9, :lo12:table
    orr x9, x9, x13
    add x10, sp, #8
    orr x10, x10, x14
    mov w1, #0x6a09
    b 4f
3:  eor w1, w1, w1, ror #5      // in front of the label: full passes only
4:  lsl x2, x6, #2
    add x3, x9, x2
    add x2, x10, x2
    add x6, x6, #1
    ldur w7, [x3, #-4]
    ldur w8, [x2, #-4]
    add w7, w7, w8
    add w1, w1, w7
    stur w1, [x2, #-4]
    cmp x6, x12
    b.ne 3b
    mov x0, x1
    bl print
    mov x0, #0                  // a hash of the frame's words
    mov x4, #0
5:  ldr w5, [sp, x4, lsl #2]
    eor x0, x5, x0, ror #9
    add x4, x4, #1
    cmp x4, #24
    b.ne 5b
    bl print
    add x19, x19, #32
    cmp x19, x20
    b.ne 1b
    add sp, sp, #96
    ldp x21, x22, [sp, #32]
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #48
    ret
    .size rounds, . - rounds

// The count shifted inside the sum (ADD with LSL #3), doublewords from x0
// up to x1 through the base tagged by x2; x3 unused. Returns the hash.
    .type shifted_sums, %function
shifted_sums:
    adrp x9, doubles
    add x9, x9, :lo12:doubles
    orr x9, x9, x2
    mov x6, x0
    mov x12, x1
    mov x1, #0
    mov x4, #0
    mov x5, #0
    mov x7, #0
    mov x8, #0
    mov x10, #0
1:  add x3, x9, x6, lsl #3
    ldr x7, [x3]
    eor x1, x7, x1, ror #11
    add x6, x6, #1
    cmp x6, x12
    b.ne 1b
    mov x0, x1
    ret
    .size shifted_sums, . - shifted_sums

// The sum's register written again (tagged by x3) in front of its load:
// the load's address is no longer the base plus the shifted count.
    .type written_again, %function
written_again:
    adrp x9, doubles
    add x9, x9, :lo12:doubles
    orr x9, x9, x2
    mov x6, x0
    mov x12, x1
    mov x1, #0
    mov x4, #0
    mov x5, #0
    mov x8, #0
    mov x10, #0
1:  add x4, x9, x6, lsl #3
    orr x4, x4, x3
    ldr x7, [x4]
    eor x1, x7, x1, ror #13
    add x6, x6, #1
    cmp x6, x12
    b.ne 1b
    mov x0, x1
    ret
    .size written_again, . - written_again

// Entered at its second label behind the sum: the first pass reads through
// the register as set in front of the loop (the table tagged by x3).
    .type entered_past_sum, %function
entered_past_sum:
    adrp x9, table
    add x9, x9, :lo12:table
    orr x9, x9, x2
    mov x6, x0
    mov x12, x1
    mov x1, #0
    orr x4, x9, x3
    mov x5, #0
    mov x8, #0
    mov x10, #0
    b 2f
1:  add x4, x9, x6, lsl #2
2:  ldr w7, [x4]
    eor w1, w7, w1, ror #3
    add x6, x6, #1
    cmp x6, x12
    b.ne 1b
    mov x0, x1
    ret
    .size entered_past_sum, . - entered_past_sum

// The sum's base changed by the loop: tagged by x3 from the second pass on.
    .type moving_base, %function
moving_base:
    adrp x9, table
    add x9, x9, :lo12:table
    orr x9, x9, x2
    mov x6, x0
    mov x12, x1
    mov x1, #0
    mov x4, #0
    mov x5, #0
    mov x8, #0
    mov x10, #0
1:  lsl x5, x6, #2
    add x4, x9, x5
    ldr w7, [x4]
    orr x9, x9, x3
    eor w1, w7, w1, ror #7
    add x6, x6, #1
    cmp x6, x12
    b.ne 1b
    mov x0, x1
    ret
    .size moving_base, . - moving_base

// The shift of an invariant register, not the count: x3 >> 2 shifted back
// by two is the tag (the same word every pass).
    .type other_shifted, %function
other_shifted:
    adrp x9, table
    add x9, x9, :lo12:table
    orr x9, x9, x2
    mov x6, x0
    mov x12, x1
    lsr x13, x3, #2
    mov x1, #0
    mov x4, #0
    mov x8, #0
    mov x10, #0
1:  lsl x5, x13, #2
    add x4, x9, x5
    ldr w7, [x4, #8]
    eor w1, w7, w1, ror #9
    add x6, x6, #1
    cmp x6, x12
    b.ne 1b
    mov x0, x1
    ret
    .size other_shifted, . - other_shifted

#include "print_hex.inc"
