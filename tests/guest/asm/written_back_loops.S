// Counted loops with a 32-bit count whose pointer steps by an access's
// writeback (pre- or post-index), reading and writing at that pointer and
// at a sum of it and an invariant register: a matrix row's elimination
// against the pivot row, the pivot a register's distance away. Each runs
// untagged and with a tag (above the window: the masked copy) on the
// pointer, on the added register or on the index, from the first, a
// middle and the last pass. Three more loops access the sum's register
// where it does not hold the sum of that pass: the sum made behind the
// access, the loop entered between the sum and the access (both reading
// the register's value from before the loop, untagged and tagged), and a
// tag or-ed into the sum in front of the access. Prints, for every case,
// the count, the registers' offsets, NZCV (and FPSR) and a hash of the
// data.
    .section .rodata
hex:
    .ascii "0123456789abcdef"
// The row elimination's cases: first count (of 16), tags of the row
// pointer, the added register and the index, whether FPSR.IXC is set
// first (the run's fast way; clear, its exact one).
row_cases:
    .quad 0, 0, 0, 0, 1
    .quad 7, 0, 0, 0, 1
    .quad 15, 0, 0, 0, 1                    // one pass
    .quad 0, 0x0100000000000000, 0, 0, 1    // the row pointer tagged
    .quad 3, 0, 0x0100000000000000, 0, 1    // the added register tagged
    .quad 3, 0, 0, 0x0100000000000000, 1    // the index tagged
    .quad 0, 0, 0, 0, 0                     // IXC clear on entry
row_cases_end:
// The post-indexed loop's cases: first count, bound (32 bits), tags of
// the pointer and the added register, the index (in words, may be
// negative, or carry a tag in its bits 53 and up).
sum_cases:
    .quad 0, 16, 0, 0, 1
    .quad 9, 16, 0, 0, 0xffffffffffffffff   // the index negative
    .quad 15, 16, 0, 0, 1
    .quad 0, 16, 0x0100000000000000, 0, 1
    .quad 4, 16, 0, 0x0100000000000000, 1
    .quad 4, 16, 0, 0, 0x0020000000000001   // the index's shift tags the sum
sum_cases_end:

    .data
    .balign 16
pivot:  .double 4.0, -1.5, 0.25, 3.0, 1e-3, 2.5, -7.0, 0.1
        .double 9.5, 1e300, -0.3, 6.0, 1.25, -2.0, 0.7, 5.0
rows:   .zero 128
source: .double 1.0, 2.0, -3.5, 0.5, 1e-300, 8.0, 0.3, -1.0
        .double 2.75, -1e300, 4.0, 0.125, -6.0, 3.3, 1.5, 10.0
words:  .quad 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59
        .quad 61, 67
stores: .zero 160

    .text
    .globl _start
    .type _start, %function
_start:
    bl eliminate_rows
    bl post_index_sums
    bl sum_behind_access
    bl entered_past_sum
    bl sum_changed_before_access
    mov x0, #0
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

// rows[j] -= factor * pivot[j] for j from the first count to 16, as a
// compiler writes it: the row pointer stepped by the store's pre-index,
// the pivot at the row pointer plus x3 plus the index x19.
    .type eliminate_rows, %function
eliminate_rows:
    stp x29, x30, [sp, #-48]!
    stp x19, x20, [sp, #16]
    stp x21, x22, [sp, #32]
    adrp x20, row_cases
    add x20, x20, :lo12:row_cases
    adrp x21, row_cases_end
    add x21, x21, :lo12:row_cases_end
    adrp x22, rows
    add x22, x22, :lo12:rows
1:  adrp x1, source           // the row afresh
    add x1, x1, :lo12:source
    mov x2, #0
2:  ldr x3, [x1, x2, lsl #3]
    str x3, [x22, x2, lsl #3]
    add x2, x2, #1
    cmp x2, #16
    b.ne 2b
    ldp x1, x5, [x20]
    ldp x6, x19, [x20, #16]
    ldr x7, [x20, #32]
    msr fpsr, xzr
    cbz x7, 3f
    fmov d0, #1.0
    fmov d1, #3.0
    fdiv d0, d0, d1           // FPSR.IXC set
3:  add x0, x22, x1, lsl #3
    sub x0, x0, #8            // the row pointer: rows + 8 * (count - 1)
    orr x0, x0, x5
    adrp x3, pivot
    add x3, x3, :lo12:pivot
    sub x3, x3, x22
    add x3, x3, #8
    mov x9, #0x500
    sub x3, x3, x9            // pivot - rows + 8 - 0x500: a negative distance
    add x3, x3, x6
    add x19, x19, x9
    mov x9, #0x3fd0000000000000
    fmov d2, x9               // 0.25
    fmov d0, #-3.0
    fmul d2, d2, d0           // -0.75
4:  add x2, x0, x3
    ldr d0, [x0, #8]
    add w1, w1, #1
    ldr d1, [x2, x19]
    fmul d1, d2, d1
    fsub d0, d0, d1
    str d0, [x0, #8]!
    cmp w1, #0x10
    b.ne 4b
    mrs x9, nzcv
    mrs x10, fpsr
    sub x11, x2, x0           // x3 - 8
    and x0, x0, #0xffffffffffffff
    sub x2, x0, x22
    mov x0, x1
    mov x1, x9
    bl print3
    mov x0, x10
    mov x1, x11
    mov x2, x19
    bl print3
    mov x0, x22
    mov x1, #16
    bl print_hash
    add x20, x20, #40
    cmp x20, x21
    b.ne 1b
    ldp x21, x22, [sp, #32]
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #48
    ret
    .size eliminate_rows, . - eliminate_rows

// stores[j] = words[j] ^ (stores[j + index] ror 5) for j from the first
// count to the bound: the words' pointer stepped by its load's post-index,
// the stores at the added register plus the pointer (the other operand
// order), the index's and an offset's distance on.
    .type post_index_sums, %function
post_index_sums:
    stp x29, x30, [sp, #-48]!
    stp x19, x20, [sp, #16]
    stp x21, x22, [sp, #32]
    adrp x19, sum_cases
    add x19, x19, :lo12:sum_cases
    adrp x20, sum_cases_end
    add x20, x20, :lo12:sum_cases_end
    adrp x21, words
    add x21, x21, :lo12:words
    adrp x22, stores
    add x22, x22, :lo12:stores
1:  ldp x0, x3, [x19]
    ldp x6, x7, [x19, #16]
    ldr x5, [x19, #32]
    add x1, x21, x0, lsl #3
    orr x1, x1, x6            // words + 8 * count
    sub x4, x22, x21
    add x4, x4, #16           // stores - words + 16
    orr x4, x4, x7
    mov x10, #0
2:  ldr x6, [x1], #8
    add x2, x4, x1
    ldr x7, [x2, x5, lsl #3]
    eor x7, x6, x7, ror #5
    str x7, [x2, #-16]
    add x10, x10, x7
    add w0, w0, #1
    cmp w0, w3
    b.ne 2b
    mrs x9, nzcv
    sub x11, x2, x1           // x4
    and x1, x1, #0xffffffffffffff
    sub x2, x1, x21
    mov x1, x9
    bl print3
    mov x0, x10
    mov x1, x11
    mov x2, x5
    bl print3
    mov x0, x22
    mov x1, #20
    bl print_hash
    add x19, x19, #40
    cmp x19, x20
    b.ne 1b
    ldp x21, x22, [sp, #32]
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #48
    ret
    .size post_index_sums, . - post_index_sums

// The sum made behind the access that reads it: the first pass reads the
// register's value from before the loop, untagged and tagged.
    .type sum_behind_access, %function
sum_behind_access:
    stp x29, x30, [sp, #-32]!
    stp x19, x20, [sp, #16]
    adrp x19, words
    add x19, x19, :lo12:words
    mov x20, #0
1:  mov x1, x19
    add x2, x19, #120         // words[15] first
    orr x2, x2, x20, lsl #56
    mov x4, #24
    mov w0, #2
    mov x10, #0
2:  ldr x6, [x2]
    add x2, x4, x1            // words[j + 3]
    ldr x7, [x1], #8
    eor x10, x7, x10, ror #11
    add x10, x10, x6
    add w0, w0, #1
    cmp w0, #14
    b.ne 2b
    mrs x9, nzcv
    and x2, x2, #0xffffffffffffff
    sub x2, x2, x19
    mov x1, x10
    bl print3
    add x20, x20, #1
    cmp x20, #2
    b.ne 1b
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
    .size sum_behind_access, . - sum_behind_access

// Entered at a label between the sum and its access, with every step
// behind the label: the first pass reads the register from before the
// loop, untagged and tagged.
    .type entered_past_sum, %function
entered_past_sum:
    stp x29, x30, [sp, #-32]!
    stp x19, x20, [sp, #16]
    adrp x19, words
    add x19, x19, :lo12:words
    mov x20, #0
1:  mov x1, x19
    add x2, x19, #128         // words[16] first
    orr x2, x2, x20, lsl #56
    mov x4, #8
    mov w0, #0
    mov x10, #0
    b 3f
2:  add x2, x1, x4            // words[j + 1]
3:  ldr x6, [x2]
    ldr x7, [x1], #8
    eor x10, x7, x10, ror #13
    add x10, x10, x6
    add w0, w0, #1
    cmp w0, #12
    b.ne 2b
    mrs x9, nzcv
    and x2, x2, #0xffffffffffffff
    sub x2, x2, x19
    mov x1, x10
    bl print3
    add x20, x20, #1
    cmp x20, #2
    b.ne 1b
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
    .size entered_past_sum, . - entered_past_sum

// The sum changed between it and its access (a tag or-ed in, or none).
    .type sum_changed_before_access, %function
sum_changed_before_access:
    stp x29, x30, [sp, #-32]!
    stp x19, x20, [sp, #16]
    adrp x19, words
    add x19, x19, :lo12:words
    mov x20, #0
1:  mov x1, x19
    lsl x8, x20, #56
    mov x4, #16
    mov w0, #1
    mov x10, #0
2:  add x2, x4, x1            // words[j + 2]
    orr x2, x2, x8
    ldr x6, [x2]
    ldr x7, [x1], #8
    eor x10, x7, x10, ror #17
    add x10, x10, x6
    add w0, w0, #1
    cmp w0, #15
    b.ne 2b
    mrs x9, nzcv
    and x2, x2, #0xffffffffffffff
    sub x2, x2, x19
    mov x1, x10
    bl print3
    add x20, x20, #1
    cmp x20, #2
    b.ne 1b
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
    .size sum_changed_before_access, . - sum_changed_before_access

// Prints a hash of the x1 words at x0; changes x0 to x5 and x8 only.
    .type print_hash, %function
print_hash:
    mov x2, x0
    mov x0, #0
1:  ldr x3, [x2], #8
    eor x0, x3, x0, ror #9
    subs x1, x1, #1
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
