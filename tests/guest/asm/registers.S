// Values kept in registers across calls whose callees read some of them,
// write some on every path, some on one path only and leave the rest:
// recursion, tail calls, a conditional tail call, an indirect call, a
// function that runs on into the next one and system calls made inside
// callees, and a function that looks like data. Prints the registers it
// keeps and exits with a status computed from them. Then counted loops
// over memory, with addresses inside the window and with tagged ones (table
// lookups at indices bounded by field extracts among them, counts that end
// on unsigned compares), and prints what
// they read, and byte-copy loops of every length class, apart,
// overlapping either way, in place and through a tagged pointer, with what
// they leave in memory, registers and flags.
    .section .rodata
hex:
    .ascii "0123456789abcdef"
table:
    .word 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59

    .data
    .balign 16
source:
    .ascii "counted loops over guest memory, tagged and untagged pointers!!"
copy:
    .zero 64
    .balign 16
scratch:
    .zero 64
// Byte-copy cases: destination offset, source offset, count, start index,
// tag of the destination pointer (its top byte), into `scratch` refilled
// from `source` before each.
copy_cases:
    .byte 0, 32, 1, 0, 0        // one byte
    .byte 0, 32, 2, 0, 0
    .byte 0, 32, 3, 0, 0
    .byte 1, 33, 4, 0, 0        // a 4-byte read through memcpy
    .byte 0, 32, 7, 0, 0
    .byte 3, 40, 8, 0, 0
    .byte 0, 32, 9, 0, 0
    .byte 5, 30, 16, 0, 0
    .byte 0, 32, 17, 0, 0
    .byte 0, 24, 31, 3, 0       // from index 3 to 31
    .byte 9, 0, 9, 0, 0         // destination right after the source's bytes
    .byte 8, 0, 9, 0, 0         // destination on the source's last byte
    .byte 1, 0, 8, 0, 0         // destination one byte on: the first byte repeats
    .byte 0, 1, 16, 0, 0        // destination one byte below: moves down
    .byte 0, 3, 20, 0, 0        // three below, a tail of more than 8 bytes
    .byte 2, 9, 9, 0, 0         // seven below
    .byte 4, 4, 5, 0, 0         // in place
    .byte 0, 32, 12, 0, 0xff    // a tagged destination
copy_cases_end:

    .text
    .globl _start
    .type _start, %function
_start:
    mov x9, #77
    mov x10, #1
    mov x11, #0
    mov x14, #300
    mov x15, #45
    mov x19, #19
    mov x20, #20
    mov x0, #0
    bl maybe_bump             // x9 stays 77: written on one path only
    mov x0, x9
    bl print
    mov x0, #1
    bl maybe_bump             // x9 = 1077
    bl set_x10                // x10 = 5 on every path
    add x21, x9, x10          // 1082
    bl outer                  // x0 = x14 + x15 through two calls
    mov x22, x0
    mov x0, #6
    bl countdown              // x11 = 6 + 5 + ... + 1 = 21, recursively
    mov x0, #3
    bl to_tail                // tail calls: x12 = 3 * 7 + 1
    mov x0, #0
    bl to_tail                // conditional tail call not taken: x12 = 2
    mov x13, x12
    adrp x16, set_x12
    add x16, x16, :lo12:set_x12
    blr x16                   // x12 = 99
    bl runs_on                // x14 = 301, then x15 = 46 in the next function
    bl data_like              // x23 = x9 + x10 + x14 + x15 = 1429, and its low byte
    mov x0, x9
    bl print
    mov x0, x10
    bl print
    mov x0, x11
    bl print
    mov x0, x12
    bl print
    mov x0, x13
    bl print
    mov x0, x14
    bl print
    mov x0, x15
    bl print
    mov x0, x19
    bl print
    mov x0, x20
    bl print
    mov x0, x21
    bl print
    mov x0, x22
    bl print
    mov x0, x23
    bl print
    bl counted_loops
    bl copy_loops
    add x0, x9, x11
    add x0, x0, x12
    and x0, x0, #0xff
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

// x9 = 1077 when x0 is not zero.
    .type maybe_bump, %function
maybe_bump:
    cbz x0, 1f
    mov x9, #1077
1:  ret
    .size maybe_bump, . - maybe_bump

    .type set_x10, %function
set_x10:
    mov x10, #5
    ret
    .size set_x10, . - set_x10

    .type outer, %function
outer:
    stp x29, x30, [sp, #-16]!
    mov x19, #190             // written and put back
    bl inner
    mov x19, #19
    ldp x29, x30, [sp], #16
    ret
    .size outer, . - outer

    .type inner, %function
inner:
    add x0, x14, x15
    ret
    .size inner, . - inner

// x11 += x0 + (x0 - 1) + ... + 1.
    .type countdown, %function
countdown:
    cbz x0, 1f
    stp x29, x30, [sp, #-16]!
    add x11, x11, x0
    sub x0, x0, #1
    bl countdown
    ldp x29, x30, [sp], #16
1:  ret
    .size countdown, . - countdown

// x12 = 7 * x0 + 1 through a tail call when x0 is not zero, else 2.
    .type to_tail, %function
to_tail:
    mov x12, #7
    cbnz x0, times
    mov x12, #2
    ret
    .size to_tail, . - to_tail

    .type times, %function
times:
    mul x12, x12, x0
    b plus_one
    .size times, . - times

    .type plus_one, %function
plus_one:
    add x12, x12, #1
    ret
    .size plus_one, . - plus_one

    .type set_x12, %function
set_x12:
    mov x12, #99
    ret
    .size set_x12, . - set_x12

// Runs on into the next function.
    .type runs_on, %function
runs_on:
    add x14, x14, #1
    .size runs_on, . - runs_on

    .type next_one, %function
next_one:
    add x15, x15, #1
    ret
    .size next_one, . - next_one

// Words the translator leaves, on a path not taken, make a function look
// like data: it reads its caller's registers, keeps x19 across a call
// that writes it, stores and loads its stack and returns x23.
    .type data_like, %function
data_like:
    stp x29, x30, [sp, #-32]!
    add x23, x9, x10
    cbnz x23, 1f
    .word 0, 0, 0, 0, 0       // never run
1:  mov x19, #7
    bl inner                  // x0 = x14 + x15
    add x23, x23, x0
    add x23, x23, x19
    sub x23, x23, #7
    str x23, [sp, #16]
    ldrb w24, [sp, #16]       // the low byte
    add x23, x23, x24
    mov x19, #19
    ldp x29, x30, [sp], #32
    ret
    .size data_like, . - data_like

// Loops that count a register to a bound, each printing what it read.
    .type counted_loops, %function
counted_loops:
    stp x29, x30, [sp, #-16]!
    adrp x20, source
    add x20, x20, :lo12:source
    adrp x21, copy
    add x21, x21, :lo12:copy
    adrp x22, table
    add x22, x22, :lo12:table
    // Bytes copied with a register index, then the same from a tagged
    // source (the tag is not part of the address).
    mov x1, x20
    bl copy_bytes
    orr x1, x20, #0xff00000000000000
    add x1, x1, #5
    bl copy_bytes
    // A byte pointer stepped by its access, each byte masked to the table.
    mov x1, x20
    add x9, x20, #40
    mov x10, #0
1:  ldrb w5, [x1], #1
    and x5, x5, #15
    ldr w6, [x22, x5, lsl #2]
    add x10, x10, x6
    cmp x9, x1
    b.ne 1b
    mov x0, x10
    bl print
    // The index masked only after its access: the first pass reads the
    // table with the tagged value the loop starts with.
    mov x1, x20
    add x9, x20, #24
    mov x5, #0x40000000000000
    mov x10, #0
2:  ldr w6, [x22, x5, lsl #2]
    ldrb w5, [x1], #1
    and x5, x5, #15
    add x10, x10, x6, lsl #1
    cmp x9, x1
    b.ne 2b
    mov x0, x10
    bl print
    // Whole vectors at a register index up to a constant, and words read
    // below a pointer that the loop steps.
    movi v1.2d, #0
    mov x0, #0
3:  ldr q0, [x20, x0]
    add x0, x0, #16
    add v1.4s, v1.4s, v0.4s
    cmp x0, #64
    b.ne 3b
    fmov x0, d1
    mov x9, v1.d[1]
    eor x0, x0, x9
    bl print
    add x1, x20, #4
    add x9, x20, #64
    mov x10, #0
4:  ldur w6, [x1, #-4]
    add x1, x1, #4
    eor x10, x6, x10, ror #7
    cmp x1, x9
    b.ne 4b
    mov x0, x10
    bl print
    // A 32-bit count to a register bound with a pointer stepped beside it
    // (read before and after its step); the count's top half is not part
    // of it. Then the same words through a tagged pointer to a constant,
    // and a count that starts above its bound, which runs through the wrap
    // of its 32 bits (4 passes).
    mov x1, x20
    mov x2, #3
    movk x2, #1, lsl #32
    mov w9, #11
    mov x10, #0
5:  ldr x6, [x1]
    add x1, x1, #8
    ldur w7, [x1, #-4]
    add w2, w2, #1
    eor x10, x7, x10, ror #5
    add x10, x10, x6
    cmp w2, w9
    b.ne 5b
    mov x0, x2
    bl print
    mov x0, x10
    bl print
    orr x1, x20, #0xff00000000000000
    mov w2, #20
    mov x10, #0
6:  ldr x6, [x1]
    add x1, x1, #8
    ldur w7, [x1, #-4]
    add w2, w2, #1
    eor x10, x7, x10, ror #5
    add x10, x10, x6
    cmp w2, #28
    b.ne 6b
    mov x0, x10
    bl print
    mov x1, x20
    mov w2, #-2
    mov x10, #0
7:  ldr x6, [x1]
    add x1, x1, #8
    ldur w7, [x1, #-4]
    add w2, w2, #1
    eor x10, x7, x10, ror #5
    add x10, x10, x6
    cmp w2, #2
    b.ne 7b
    sub x0, x1, x20
    bl print
    mov x0, x10
    bl print
    // Table words at indices that UBFX and LSR take from the words LDP
    // reads through the counted pointer, through the table's address and
    // through a tagged one.
    mov x11, x22
    bl table_lookups
    orr x11, x22, #0xff00000000000000
    bl table_lookups
    // 64-bit counts that end on an unsigned compare, over `source` and
    // through a tagged pointer to it.
    mov x11, x20
    bl bounded_loops
    orr x11, x20, #0xff00000000000000
    bl bounded_loops
    ldp x29, x30, [sp], #16
    ret
    .size counted_loops, . - counted_loops

// A loop that steps a 64-bit count in x2 from `start` by 4 and a byte
// pointer in x1 from x11 beside it, and branches back on `cond` after
// `cmp a, b`; it reads two bytes a pass and a table word at the first's low
// bits, then prints their hash, the count and how far the pointer went.
.macro bounded_loop start, bound, a, b, cond
    mov x2, #\start
    mov x9, #\bound
    mov x1, x11
    mov x10, #0
1:  ldrb w5, [x1]
    ldrb w6, [x1, #3]
    add x2, x2, #4
    and x5, x5, #15
    add x1, x1, #4
    ldr w7, [x22, x5, lsl #2]
    eor x10, x7, x10, ror #7
    add x10, x10, x6
    cmp \a, \b
    b.\cond 1b
    mov x12, x2
    sub x13, x1, x11
    mov x0, x10
    bl print
    mov x0, x12
    bl print
    mov x0, x13
    bl print
.endm

// The passes of each loop: to a bound a whole number of steps away and one
// that is not, at most and below it, against a register and an immediate,
// and one whose count starts past its bound (one pass).
    .type bounded_loops, %function
bounded_loops:
    stp x29, x30, [sp, #-16]!
    bounded_loop 4, 22, x9, x2, hs    // while x2 <= 22: 5 passes
    bounded_loop 4, 24, x9, x2, hs    // 6 passes, the last at the bound
    bounded_loop 0, 21, x2, x9, lo    // while x2 < 21: 6 passes
    bounded_loop 0, 20, x9, x2, hi    // while x2 < 20: 5 passes
    bounded_loop 0, 0, x2, #36, ls    // while x2 <= 36: 10 passes
    bounded_loop 40, 8, x9, x2, hs    // starts past the bound: 1 pass
    ldp x29, x30, [sp], #16
    ret
    .size bounded_loops, . - bounded_loops

// Prints a hash of the table words (table at x11) that each pair of words
// of `source` selects: bits 4 to 7 of the first, the top four of the second.
    .type table_lookups, %function
table_lookups:
    stp x29, x30, [sp, #-16]!
    mov x1, x20
    add x9, x20, #48
    mov x10, #0
1:  ldp w5, w6, [x1]
    add x1, x1, #8
    ubfx x7, x5, #4, #4
    lsr w8, w6, #28
    ldr w7, [x11, x7, lsl #2]
    ldr w8, [x11, x8, lsl #2]
    eor x10, x7, x10, ror #3
    add x10, x10, x8
    cmp x1, x9
    b.ne 1b
    mov x0, x10
    bl print
    ldp x29, x30, [sp], #16
    ret
    .size table_lookups, . - table_lookups

// Copies the 32 bytes at x1 to `copy` byte by byte and prints their first,
// middle and last eight.
    .type copy_bytes, %function
copy_bytes:
    stp x29, x30, [sp, #-16]!
    mov x3, #0
    mov x2, #32
1:  ldrb w4, [x1, x3]
    strb w4, [x21, x3]
    add x3, x3, #1
    cmp x3, x2
    b.ne 1b
    ldr x0, [x21]
    bl print
    ldr x0, [x21, #12]
    bl print
    ldr x0, [x21, #24]
    bl print
    ldp x29, x30, [sp], #16
    ret
    .size copy_bytes, . - copy_bytes

// Runs each of `copy_cases` through `copy_from` (the count from x2, its
// start in x3) and, where it starts at 0, through `copy_n` as well, and
// prints the index, the last byte and the flags each leaves, then a hash of
// `scratch`.
    .type copy_loops, %function
copy_loops:
    stp x29, x30, [sp, #-48]!
    stp x19, x20, [sp, #16]
    stp x23, x24, [sp, #32]
    adrp x19, copy_cases
    add x19, x19, :lo12:copy_cases
    adrp x20, copy_cases_end
    add x20, x20, :lo12:copy_cases_end
    adrp x21, scratch
    add x21, x21, :lo12:scratch
1:  mov x22, #2               // copy_from, then copy_n
2:  bl refill
    ldrb w0, [x19]
    ldrb w1, [x19, #1]
    ldrb w2, [x19, #2]
    ldrb w3, [x19, #3]
    ldrb w4, [x19, #4]
    add x0, x21, x0
    add x1, x21, x1
    orr x0, x0, x4, lsl #56
    cmp x22, #1
    b.eq 3f
    cmp x2, x2                // flags the loop replaces: Z and C set
    bl copy_from
    b 4f
3:  cbnz x3, 5f
    adds x5, x2, #0           // other flags before the call: none set
    bl copy_n
4:  mrs x0, nzcv
    mov x23, x3
    mov x24, x4
    bl print
    mov x0, x23
    bl print
    mov x0, x24
    bl print
    bl scratch_hash
    bl print
5:  subs x22, x22, #1
    b.ne 2b
    add x19, x19, #5
    cmp x19, x20
    b.ne 1b
    // The same loop inside this longer function, where it is a counted
    // loop too: a destination one byte above its source (the first byte
    // repeats), then one past the source's bytes.
    mov x23, #1
6:  bl refill
    add x0, x21, x23
    mov x3, #0
    mov x2, #8
7:  ldrb w4, [x21, x3]
    strb w4, [x0, x3]
    add x3, x3, #1
    cmp x3, x2
    b.ne 7b
    mrs x0, nzcv
    bl print
    bl scratch_hash
    bl print
    add x23, x23, #7
    cmp x23, #15
    b.ne 6b
    ldp x23, x24, [sp, #32]
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #48
    ret
    .size copy_loops, . - copy_loops

// The loop alone, from the index in x3 up to x2.
    .type copy_from, %function
copy_from:
    ldrb w4, [x1, x3]
    strb w4, [x0, x3]
    add x3, x3, #1
    cmp x3, x2
    b.ne copy_from
    ret
    .size copy_from, . - copy_from

// The test library's memcpy: x2 bytes from x1 to x0.
    .type copy_n, %function
copy_n:
    cbz x2, 2f
    mov x3, #0
1:  ldrb w4, [x1, x3]
    strb w4, [x0, x3]
    add x3, x3, #1
    cmp x2, x3
    b.ne 1b
2:  ret
    .size copy_n, . - copy_n

#include "scratch_bytes.inc"

// Writes x0 in hexadecimal and a newline; changes x0 to x5 and x8 only.
    .type print, %function
print:
    sub sp, sp, #32
    adrp x3, hex
    add x3, x3, :lo12:hex
    mov x4, #15
1:  and x5, x0, #15
    ldrb w5, [x3, x5]
    strb w5, [sp, x4]
    lsr x0, x0, #4
    subs x4, x4, #1
    b.ge 1b
    mov w5, #10
    strb w5, [sp, #16]
    mov x0, #1
    mov x1, sp
    mov x2, #17
    mov x8, #64               // write
    svc #0
    add sp, sp, #32
    ret
    .size print, . - print
