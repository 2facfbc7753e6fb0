// The overflow flag of additions and subtractions at the edges of the
// signed range, in both widths, for pairs whose upper halves would give
// another answer at the other width. Each word's flags reach a reader in
// three ways: returned to the caller (through the register record), read
// in the same function behind a join (the function's own copies) and set
// by a conditional compare. Each case prints NZCV as one hexadecimal
// digit, one line per pair.
    .section .rodata
hex:
    .ascii "0123456789abcdef"
    .balign 16
pairs:
    .quad 0x8000000000000000, 1                    // x: min - 1
    .quad 0x7fffffffffffffff, 0xffffffffffffffff   // x: max - (-1)
    .quad 0x7fffffffffffffff, 1                    // x: max + 1
    .quad 0, 0x8000000000000000                    // x: 0 - min
    .quad 0x8000000000000000, 0x8000000000000000   // x: min + min
    .quad 5, 3
    .quad 0xffffffff80000000, 0x0000000100000001   // w: min - 1, x: none
    .quad 0x000000007fffffff, 0xffffffff00000001   // w: max + 1, x: none
    .quad 0x00000000ffffffff, 0x0000000080000000   // w: -1 - min, -1 + min
pairs_end:

    .text
    .globl _start
    .type _start, %function
_start:
    adrp x19, pairs
    add x19, x19, :lo12:pairs
    adrp x20, pairs_end
    add x20, x20, :lo12:pairs_end
1:  .irp op, subs64, adds64, subs32, adds32, subs_imm64, adds_imm32, ccmp64, ccmn32
    ldp x0, x1, [x19]
    bl \op
    mrs x0, nzcv
    bl put_nzcv
    .endr
    .irp op, joined64, joined32
    ldp x0, x1, [x19]
    bl \op
    bl put_nzcv
    .endr
    bl newline
    add x19, x19, #16
    cmp x19, x20
    b.ne 1b
    mov x0, #0
    mov x8, #94
    svc #0
    .size _start, . - _start

// Flags returned to the caller.
    .type subs64, %function
subs64:
    subs x2, x0, x1
    ret
    .size subs64, . - subs64

    .type adds64, %function
adds64:
    adds x2, x0, x1
    ret
    .size adds64, . - adds64

    .type subs32, %function
subs32:
    subs w2, w0, w1
    ret
    .size subs32, . - subs32

    .type adds32, %function
adds32:
    adds w2, w0, w1
    ret
    .size adds32, . - adds32

    .type subs_imm64, %function
subs_imm64:
    subs x2, x0, #1
    ret
    .size subs_imm64, . - subs_imm64

    .type adds_imm32, %function
adds_imm32:
    cmn w0, #1
    ret
    .size adds_imm32, . - adds_imm32

// The compare's condition holds: the flags of the conditional compare.
    .type ccmp64, %function
ccmp64:
    cmp x0, x0
    ccmp x0, x1, #0, eq
    ret
    .size ccmp64, . - ccmp64

    .type ccmn32, %function
ccmn32:
    cmp x0, x0
    ccmn w0, w1, #0, eq
    ret
    .size ccmn32, . - ccmn32

// Flags read behind a join, returned in x0.
    .type joined64, %function
joined64:
    cmp x0, x1
    b 1f
1:  mrs x0, nzcv
    ret
    .size joined64, . - joined64

    .type joined32, %function
joined32:
    cmn w0, w1
    b 1f
1:  mrs x0, nzcv
    ret
    .size joined32, . - joined32

#include "print_nzcv.inc"
