// Every condition after FCMP and FCMPE (singles and doubles, against a
// register and against zero) on every pair of boundary operands, NaNs
// among them: a mask of the conditions that hold, read by B.cond straight
// after its own compare each, after words between that read no flags, one
// of which overwrites the compare's first operand, and behind a stretch of
// single-precision arithmetic that ends in the compare (and a store).
// Nothing reads the flags behind a branch (the next compare overwrites
// them). The FPSR the compares leave goes in the top bits.
    .section .rodata
hex:
    .ascii "0123456789abcdef"
    .balign 8
singles:
    .word 0x00000000, 0x80000000, 0x3f800000, 0x40000000, 0xbf800000, 0x7f800000
    .word 0xff800000, 0x7fc00000, 0x7fa00000, 0x00000001, 0x7f7fffff
singles_end:
doubles:
    .quad 0, 0x8000000000000000, 0x3ff0000000000000, 0x4000000000000000
    .quad 0xbff0000000000000, 0x7ff0000000000000, 0xfff0000000000000
    .quad 0x7ff8000000000000, 0x7ff4000000000000, 1, 0x7fefffffffffffff
doubles_end:

// x21 gets bit n where condition n (EQ 0 .. LE 13) holds after `form`,
// which compares v0 (loaded by `load` first) with v1, with the words of
// `between` in front of the branch.
    .macro branches load:req, form:req, between
    msr fpsr, xzr
    mov x21, #0
    .set bit, 0
    .irp cond, eq, ne, hs, lo, mi, pl, vs, vc, hi, ls, ge, lt, gt, le
    \load
    \form
    \between
    b.\cond 1f
    b 2f
1:  orr x21, x21, #(1 << bit)
2:
    .set bit, bit + 1
    .endr
    mrs x9, fpsr
    orr x21, x21, x9, lsl #16
    bl put_mask
    .endm

    .macro every load:req, form:req
    branches "\load", "\form"
    branches "\load", "\form", "add x10, x10, #1; movi d0, #0"
    .endm

// The same after a stretch of arithmetic that ends in the compare, and in
// a store of its operand: v0 loaded from [x26] less zero, behind an inexact
// quotient (FPSR.IXC set, as most such stretches run).
    .macro arithmetic form:req
    branches "ldr s0, [x26]; fdiv s2, s18, s19; fsub s0, s0, s17", "\form", "str s0, [x27]"
    branches "ldr s0, [x26]; fdiv s2, s18, s19; fsub s0, s0, s17", "\form"
    .endm

    .text
    .globl _start
    .type _start, %function
_start:
    sub x27, sp, #16
    movi d17, #0
    fmov s18, #1.0
    fmov s19, #3.0
    adrp x23, singles
    add x23, x23, :lo12:singles
    mov x24, #0
single_outer:
    ldr s16, [x23, x24]
    mov x25, #0
single_inner:
    ldr s1, [x23, x25]
    add x26, x23, x24
    arithmetic "fcmpe s0, s1"
    arithmetic "fcmp s0, #0.0"
    every "fmov s0, s16", "fcmp s0, s1"
    every "fmov s0, s16", "fcmpe s0, s1"
    every "fmov s0, s16", "fcmp s0, #0.0"
    every "fmov s0, s16", "fcmpe s0, #0.0"
    add x25, x25, #4
    cmp x25, #(singles_end - singles)
    b.lo single_inner
    add x24, x24, #4
    cmp x24, #(singles_end - singles)
    b.lo single_outer
    adrp x23, doubles
    add x23, x23, :lo12:doubles
    mov x24, #0
double_outer:
    ldr d16, [x23, x24]
    mov x25, #0
double_inner:
    ldr d1, [x23, x25]
    every "fmov d0, d16", "fcmp d0, d1"
    every "fmov d0, d16", "fcmpe d0, d1"
    every "fmov d0, d16", "fcmpe d0, #0.0"
    add x25, x25, #8
    cmp x25, #(doubles_end - doubles)
    b.lo double_inner
    add x24, x24, #8
    cmp x24, #(doubles_end - doubles)
    b.lo double_outer
    mov x0, #0
    mov x8, #94
    svc #0
    .size _start, . - _start

// Prints w21 as eight hexadecimal digits and a newline.
    .type put_mask, %function
put_mask:
    sub sp, sp, #16
    adrp x1, hex
    add x1, x1, :lo12:hex
    mov x10, #28
    mov x11, #0
1:  lsr w12, w21, w10
    and x12, x12, #15
    ldrb w12, [x1, x12]
    strb w12, [sp, x11]
    add x11, x11, #1
    subs x10, x10, #4
    b.ge 1b
    mov w12, #10
    strb w12, [sp, #8]
    mov x1, sp
    mov x2, #9
    mov x0, #1
    mov x8, #64
    svc #0
    add sp, sp, #16
    ret
    .size put_mask, . - put_mask
