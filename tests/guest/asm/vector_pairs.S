// Signed 16-bit widening multiplies of the low and high halves of the same
// registers next to each other (SMLAL with SMLAL2, SMULL with SMLAL2,
// SMLSL with SMLSL2, in either order, sources swapped, squares) on lanes
// whose sums wrap (-32768 squared in both halves of a lane) and
// accumulators at the wrap; then neighbours that must not be taken as one:
// an accumulator that is also a source, a multiply and a subtract, an add
// and a subtract, a multiply that overwrites the sum, and a branch to the
// second word. A loop accumulates as a dot product does. Prints both halves
// of every result.
    .section .rodata
    .balign 16
hex:
    .ascii "0123456789abcdef"
    .balign 16
lanes_a:
    .hword -32768, -32768, 32767, -1, 12345, -32768, 1, -2
lanes_b:
    .hword -32768, 32767, 32767, -1, -321, -32768, -32768, 9
lanes_c:
    .hword -32768, -32768, -32768, 7, -12345, 32767, 0, 3
lanes_d:
    .hword -32768, 32767, 32767, -1, 99, -32768, 32767, -7
sums:
    .word 0x7fffffff, 0x80000000, 0xffffffff, 0x12345678

    .text
    .globl _start
    .type _start, %function
_start:
    adrp x1, lanes_a
    add x1, x1, :lo12:lanes_a
    ldp q1, q2, [x1]          // v1 = a, v2 = b
    ldp q3, q4, [x1, #32]     // v3 = c, v4 = d
    adrp x1, sums
    ldr q5, [x1, :lo12:sums]
    // The high halves of v6 (a's low half, c's high half) hold -32768
    // twice in lane 0: lane 0 of the pair's sum is 2^31 and wraps.
    mov v6.16b, v1.16b
    mov v6.d[1], v3.d[1]
    mov v7.16b, v2.16b
    mov v7.d[1], v4.d[1]

    mov v0.16b, v5.16b
    smlal v0.4s, v6.4h, v7.4h
    smlal2 v0.4s, v6.8h, v7.8h
    bl print_v0
    mov v0.16b, v5.16b
    smlal2 v0.4s, v1.8h, v2.8h
    smlal v0.4s, v1.4h, v2.4h
    bl print_v0
    mov v0.16b, v5.16b
    smlal v0.4s, v3.4h, v4.4h
    smlal2 v0.4s, v4.8h, v3.8h   // the sources swapped
    bl print_v0
    mov v0.16b, v5.16b
    smlsl v0.4s, v6.4h, v7.4h
    smlsl2 v0.4s, v6.8h, v7.8h
    bl print_v0
    mov v0.16b, v5.16b
    smlsl2 v0.4s, v1.8h, v4.8h
    smlsl v0.4s, v1.4h, v4.4h
    bl print_v0
    mov v0.16b, v5.16b
    smull v0.4s, v6.4h, v7.4h
    smlal2 v0.4s, v6.8h, v7.8h
    bl print_v0
    smull2 v0.4s, v2.8h, v3.8h
    smlal v0.4s, v3.4h, v2.4h
    bl print_v0
    mov v0.16b, v5.16b
    smlal v0.4s, v6.4h, v6.4h    // squares
    smlal2 v0.4s, v6.8h, v6.8h
    bl print_v0

    // Neighbours that are not one pair.
    mov v0.16b, v1.16b
    smlal v0.4s, v0.4h, v2.4h    // the sum is a source of the second word
    smlal2 v0.4s, v0.8h, v2.8h
    bl print_v0
    mov v0.16b, v2.16b
    smlal v0.4s, v1.4h, v0.4h
    smlal2 v0.4s, v1.8h, v0.8h
    bl print_v0
    mov v0.16b, v5.16b
    smull v0.4s, v6.4h, v7.4h
    smlsl2 v0.4s, v6.8h, v7.8h
    bl print_v0
    mov v0.16b, v5.16b
    smlal v0.4s, v6.4h, v7.4h
    smlsl2 v0.4s, v6.8h, v7.8h
    bl print_v0
    mov v0.16b, v5.16b
    smlal v0.4s, v1.4h, v2.4h
    smull2 v0.4s, v1.8h, v2.8h   // overwrites the sum
    bl print_v0
    mov v0.16b, v5.16b
    smlal v0.4s, v1.4h, v2.4h
    smlal v0.4s, v1.4h, v2.4h    // the same half twice
    bl print_v0
    mov v0.16b, v5.16b
    smlal v0.4s, v1.4h, v2.4h
    smlal2 v0.4s, v1.8h, v3.8h   // another source
    bl print_v0

    // A loop entered at its second word: the first pass adds the high
    // halves only.
    mov v0.16b, v5.16b
    mov x19, #3
    b 2f
1:  smlal v0.4s, v6.4h, v7.4h
2:  smlal2 v0.4s, v6.8h, v7.8h
    subs x19, x19, #1
    b.ne 1b
    bl print_v0

    // A dot product over the four vectors, each multiplied by the next.
    adrp x1, lanes_a
    add x1, x1, :lo12:lanes_a
    movi v0.4s, #0
    mov x2, #0
3:  ldr q16, [x1, x2]
    add x3, x2, #16
    and x3, x3, #63
    ldr q17, [x1, x3]
    smlal v0.4s, v16.4h, v17.4h
    smlal2 v0.4s, v16.8h, v17.8h
    add x2, x2, #16
    cmp x2, #64
    b.ne 3b
    bl print_v0

    mov x0, #0
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

// Prints both halves of v0; changes x0 to x6 and x8 only.
    .type print_v0, %function
print_v0:
    mov x6, x30
    mov x0, v0.d[0]
    bl print
    mov x0, v0.d[1]
    bl print
    mov x30, x6
    ret
    .size print_v0, . - print_v0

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
