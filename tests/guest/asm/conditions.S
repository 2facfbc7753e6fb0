// Every condition after every form of flag-setting compare (CMP, CMN, SUBS,
// ADDS, TST, ANDS, and CCMP and CCMN after one; 32 and 64 bits; immediate,
// shifted and extended register)
// on every pair of boundary operands: a mask of the conditions that hold,
// read by CSET straight after the compare, by B.cond after its own compare
// each, and by CSEL, CSINV and CSNEG with the operands overwritten between.
// The NZCV of the last compare, read in another block, goes in the top bits.
    .section .rodata
hex:
    .ascii "0123456789abcdef"
values:
    .quad 0, 1, 2, -1, 0x7fffffff, 0x80000000, 0xffffffff, 0x100000000
    .quad 0x7fffffffffffffff, 0x8000000000000000
values_end:

// x21 gets bit n where condition n (EQ 0 .. LE 13) holds after `form`.
    .macro csets form:vararg
    \form
    mov x21, #0
    .set bit, 0
    .irp cond, eq, ne, hs, lo, mi, pl, vs, vc, hi, ls, ge, lt, gt, le
    cset w9, \cond
    orr x21, x21, x9, lsl #bit
    .set bit, bit + 1
    .endr
    bl put_mask
    .endm

    .macro branches form:vararg
    mov x21, #0
    .set bit, 0
    .irp cond, eq, ne, hs, lo, mi, pl, vs, vc, hi, ls, ge, lt, gt, le
    \form
    b.\cond 1f
    b 2f
1:  orr x21, x21, #(1 << bit)
2:
    .set bit, bit + 1
    .endr
    mrs x9, nzcv
    orr x21, x21, x9
    bl put_mask
    .endm

// The same conditions in CSEL, CSINV and CSNEG, the compare's operands
// overwritten before they are read.
    .macro selects form:vararg
    mov x0, x19
    mov x1, x20
    \form
    mov x0, #3
    mov x1, #5
    mov x21, #0
    .set bit, 0
    .irp cond, eq, ne, hs, lo, mi, pl, vs, vc, hi, ls, ge, lt, gt, le
    .if bit % 3 == 0
    csel x9, x22, xzr, \cond
    .elseif bit % 3 == 1
    csinv x9, x22, x22, \cond
    and x9, x9, #1
    .else
    csneg x9, x22, x22, \cond
    and x9, x9, #2
    lsr x9, x9, #1
    eor x9, x9, #1
    .endif
    orr x21, x21, x9, lsl #bit
    .set bit, bit + 1
    .endr
    bl put_mask
    .endm

    .macro every form:vararg
    csets \form
    branches \form
    .endm

// A compare and a conditional compare on its condition (CCMP or CCMN,
// register or immediate), whose flags the conditions then read; `third`
// adds another conditional compare on the second one's flags.
    .macro chain first:req, second:req, third
    \first
    \second
    \third
    .endm

    .text
    .globl _start
    .type _start, %function
_start:
    mov x22, #1
    adrp x23, values
    add x23, x23, :lo12:values
    mov x24, #0
outer:
    ldr x19, [x23, x24]
    mov x25, #0
inner:
    ldr x20, [x23, x25]
    every cmp x19, x20
    every cmp w19, w20
    every cmn x19, x20
    every cmn w19, w20
    every tst x19, x20
    every tst w19, w20
    every bics xzr, x19, x20
    every cmp x19, x20, lsl #1
    every cmp w19, w20, asr #3
    every cmp x19, w20, sxtw
    every cmn w19, w20, uxtb
    every cmp x19, #1
    every cmp w19, #1
    every cmp x19, #4095
    every cmp w19, #1, lsl #12
    every cmn x19, #1
    every cmn w19, #1
    every tst x19, #1
    every tst w19, #0x80000000
    every tst x19, #0x8000000000000000
    every ands w9, w19, #0xffff
    mov x0, x19
    every subs x0, x0, x20
    mov x0, x19
    every adds w0, w0, w20
    mov x0, x19
    every ands x0, x0, x20
    every chain "cmp x19, x20", "ccmp x20, x19, #4, gt"
    every chain "cmp x19, x20", "ccmp x19, #5, #0, ne"
    every chain "cmp w19, w20", "ccmp w20, w19, #2, lt"
    every chain "cmp x19, x20", "ccmn x19, x20, #8, hs"
    every chain "cmp w19, w20", "ccmn w19, #1, #1, le"
    every chain "cmp x19, x20", "ccmp x19, x20, #15, eq"
    every chain "cmp x19, #1", "ccmp x20, x19, #9, mi"
    every chain "tst x19, x20", "ccmp x20, #0, #6, ne"
    every chain "cmp x19, x20", "ccmp x20, x19, #4, gt", "ccmp x19, #0, #2, le"
    every chain "cmp w19, w20", "ccmn w20, w19, #3, vs"
    every chain "cmp x19, x20", "ccmp x20, x19, #12, gt"
    every chain "cmp w19, w20", "ccmn w19, #7, #13, ne", "ccmp w20, w19, #12, pl"
    selects cmp x0, x1
    selects chain "cmp x0, x1", "ccmp x1, x0, #4, gt"
    selects chain "cmp w0, w1", "ccmn w1, #2, #8, ls"
    selects cmp w0, w1
    selects adds x0, x0, x1
    selects cmn w0, #1
    selects tst w0, w1
    add x25, x25, #8
    cmp x25, #(values_end - values)
    b.lo inner
    add x24, x24, #8
    cmp x24, #(values_end - values)
    b.lo outer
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
