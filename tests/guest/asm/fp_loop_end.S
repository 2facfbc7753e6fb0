// A row update a[j] -= f * b[j] whose floating-point words end right in
// front of the loop's compare and branch (an elimination step's inner
// loop): for each row of `cases` one double of the rows or the factor
// changed (a product below the smallest normal, an overflow, an infinity,
// a NaN, a zero factor times an infinity, an exact cancellation) at the
// first, a middle or the last pass, with FPSR.IXC set or clear and FPCR as
// given (round toward zero, flush to zero). Prints the row a, D0, D1, D2,
// the count, the pointers' offsets, NZCV and FPSR after each loop.
    .section .rodata
    .balign 16
hex:
    .ascii "0123456789abcdef"
rows:                                     // a, then b
    .double 1.5, -2.25, 3.0, 0.1, 7.0, -0.3, 2.0, 9.5
    .double 0.5, 1.25, -4.0, 0.7, 0.2, 3.3, -1.1, 0.9
rows_end:
// (byte offset in the rows, the double's bits there, the factor's bits,
// FPSR, FPCR)
cases:
    .quad 0, 0x3ff8000000000000, 0x3fd7ae147ae147ae, 0x10, 0        // every pass kept
    .quad 0, 0x3ff8000000000000, 0x3fd7ae147ae147ae, 0, 0           // FPSR.IXC clear on entry
    .quad 64, 0x01a56e1fc2f8f359, 0x3ddb7cdfd9d7bdbb, 0x10, 0       // b[0] 1e-300, f 1e-10: a tiny product first
    .quad 88, 0x01a56e1fc2f8f359, 0x3ddb7cdfd9d7bdbb, 0x10, 0       // in the middle
    .quad 120, 0x01a56e1fc2f8f359, 0x3ddb7cdfd9d7bdbb, 0x10, 0      // at the last pass
    .quad 120, 0x01a56e1fc2f8f359, 0x3ddb7cdfd9d7bdbb, 0, 0         // and FPSR clear
    .quad 96, 0x7fe1ccf385ebc8a0, 0x4024000000000000, 0x10, 0       // b[4] 1e308 times 10 overflows
    .quad 32, 0x7ff0000000000000, 0x3fd7ae147ae147ae, 0x10, 0       // a[4] an infinity
    .quad 24, 0x7ff8000000001234, 0x3fd7ae147ae147ae, 0x10, 0       // a[3] a quiet NaN
    .quad 104, 0x7ff0000000005678, 0x3fd7ae147ae147ae, 0x10, 0      // b[5] a signalling NaN
    .quad 0, 0x3ff8000000000000, 0, 0x10, 0                         // a zero factor
    .quad 72, 0x7ff0000000000000, 0x8000000000000000, 0x10, 0       // -0 times b[1] an infinity
    .quad 0, 0x3fe8000000000000, 0x3ff8000000000000, 0x10, 0        // a[0] 0.75 = 1.5 * 0.5: cancels to zero
    .quad 0, 0x3ff8000000000000, 0x3fd7ae147ae147ae, 0x10, 0xc00000 // round toward zero
    .quad 88, 0x01a56e1fc2f8f359, 0x3ddb7cdfd9d7bdbb, 0x10, 0x1000000 // flush to zero, a tiny product
cases_end:

    .data
    .balign 16
work:
    .zero 128

    .text
    .globl _start
    .type _start, %function
_start:
    adrp x20, cases
    add x20, x20, :lo12:cases
    adrp x21, cases_end
    add x21, x21, :lo12:cases_end
    mrs x22, fpcr
    adrp x23, work
    add x23, x23, :lo12:work
1:  bl fill
    ldp x4, x5, [x20]
    str x5, [x23, x4]
    ldr d2, [x20, #16]
    ldp x6, x7, [x20, #24]
    orr x7, x7, x22
    msr fpsr, x6
    msr fpcr, x7
    sub x0, x23, #8           // a's pointer before its first double
    mov x3, #64               // b less a
    mov x19, #8
    mov w1, #0
2:  add x2, x0, x3
    ldr d0, [x0, #8]
    add w1, w1, #1
    ldr d1, [x2, x19]
    fmul d1, d2, d1
    fsub d0, d0, d1
    str d0, [x0, #8]!
    cmp w1, #8
    b.ne 2b
    mrs x24, fpsr
    mrs x25, nzcv
    msr fpcr, x22
    sub x26, x0, x23
    sub x27, x2, x23
    mov x28, x1
    bl print_row
    fmov x0, d0
    bl print
    fmov x0, d1
    bl print
    fmov x0, d2
    bl print
    mov x0, x28
    bl print
    mov x0, x26
    bl print
    mov x0, x27
    bl print
    mov x0, x25
    bl print
    mov x0, x24
    bl print
    add x20, x20, #40
    cmp x20, x21
    b.ne 1b
    mov x0, #0
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

// Copies the rows into `work` (x23).
    .type fill, %function
fill:
    adrp x1, rows
    add x1, x1, :lo12:rows
    mov x2, #0
1:  ldr x3, [x1, x2]
    str x3, [x23, x2]
    add x2, x2, #8
    cmp x2, #128
    b.ne 1b
    ret
    .size fill, . - fill

// Prints the row a (x23), one double's bits a line.
    .type print_row, %function
print_row:
    stp x29, x30, [sp, #-32]!
    str x19, [sp, #16]
    mov x19, #0
1:  ldr x0, [x23, x19]
    bl print
    add x19, x19, #8
    cmp x19, #64
    b.ne 1b
    ldr x19, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
    .size print_row, . - print_row

// Prints x0 as 16 hexadecimal digits and a newline.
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
