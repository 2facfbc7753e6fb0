// Condition flags across a jump table: a compare between the table's bound
// check and its BR sets them, and each case sees them another way: read in
// place (MRS), tested by a branch, read by a callee, or overwritten first.
// The table lies in writable data; the program then points one entry at a
// function that is none of the table's cases, so the BR leaves through the
// runtime, where that function reads the flags. Each case prints NZCV as
// one hexadecimal digit.
    .section .rodata
hex:
    .ascii "0123456789abcdef"

    .data
table:
    .byte (case_read - case_read) / 4
    .byte (case_branch - case_read) / 4
    .byte (case_call - case_read) / 4
    .byte (case_own - case_read) / 4
    .byte (case_read - case_read) / 4

    .text
    .globl _start
    .type _start, %function
_start:
    mov w0, #0
    mov x1, #1
    mov x2, #2
    bl dispatch               // 1 - 2: N, read in place
    bl put_nzcv
    mov w0, #1
    mov x1, #3
    mov x2, #3
    bl dispatch               // 3 - 3: Z C, the branch taken
    bl put_nzcv
    mov w0, #1
    mov x1, #4
    mov x2, #3
    bl dispatch               // 4 - 3: not taken, 0
    bl put_nzcv
    mov w0, #2
    mov x1, #0x8000000000000000
    mov x2, #1
    bl dispatch               // C V, read by a callee
    bl put_nzcv
    mov w0, #3
    mov x1, #1
    mov x2, #2
    bl dispatch               // the case's own compare: Z C
    bl put_nzcv
    adrp x9, table
    add x9, x9, :lo12:table
    mov w10, #(outside - case_read) / 4
    strb w10, [x9, #4]        // entry 4 now leads out of the function
    mov w0, #4
    mov x1, #3
    mov x2, #2
    bl dispatch               // C, read where the runtime went
    bl put_nzcv
    mov w0, #4
    mov x1, #0
    mov x2, #1
    bl dispatch               // N, the same way
    bl put_nzcv
    bl newline
    mov x0, #0
    mov x8, #94
    svc #0
    .size _start, . - _start

// w0 the case, x1 and x2 the compare's operands: NZCV in x0.
    .type dispatch, %function
dispatch:
    cmp w0, #4
    b.hi 1f
    adrp x9, table
    add x9, x9, :lo12:table
    subs x10, x1, x2
    ldrb w11, [x9, w0, uxtw]
    adr x12, case_read
    add x12, x12, w11, sxtb #2
    br x12
1:  mov x0, #0
    ret
case_read:
    mrs x0, nzcv
    ret
case_branch:
    mov x0, #0
    b.ne 2f
    mrs x0, nzcv
2:  ret
case_call:
    stp x29, x30, [sp, #-16]!
    bl read_nzcv
    ldp x29, x30, [sp], #16
    ret
case_own:
    cmp x1, x1
    mrs x0, nzcv
    ret
    .size dispatch, . - dispatch

    .type read_nzcv, %function
read_nzcv:
    mrs x0, nzcv
    ret
    .size read_nzcv, . - read_nzcv

// Reached through entry 4 once it is changed: a start of its own.
    .globl outside
    .type outside, %function
outside:
    mrs x0, nzcv
    ret
    .size outside, . - outside

#include "print_nzcv.inc"
