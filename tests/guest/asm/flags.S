// Condition flags where another function, the system or the end of a
// function sees them: set before a call and read in the callee, set in a
// callee and read after its return, kept across an SVC, passed on by tail
// calls (direct, conditional and by running on into the next function),
// left by loops, carries of a 128-bit add, CCMP chains, the flags of a
// compare returned only where its branch is taken and a callee's flags
// returned through a join with a way that sets its own. Each case prints
// NZCV as one hexadecimal digit.
    .section .rodata
hex:
    .ascii "0123456789abcdef"
plus:
    .ascii "+"

    .text
    .globl _start
    .type _start, %function
_start:
    mov x0, #1
    cmp x0, #2                // N
    bl read_nzcv              // the callee reads the caller's flags
    bl put_nzcv
    mov x0, #5
    mov x1, #5
    bl compare                // Z C, set by the callee
    mrs x0, nzcv
    bl put_nzcv
    mov x3, #0x8000000000000000
    adds x3, x3, x3           // Z C V
    adrp x1, plus
    add x1, x1, :lo12:plus
    mov x2, #1
    mov x0, #1
    mov x8, #64
    svc #0                    // the flags outlive the system call
    mrs x0, nzcv
    bl put_nzcv
    bl tail_read              // N C via a tail call
    bl put_nzcv
    adrp x9, read_nzcv
    add x9, x9, :lo12:read_nzcv
    mov x0, #2
    cmn x0, #2                // 2 + 2: no flag
    blr x9
    bl put_nzcv
    mov x0, #3
    bl maybe_tail             // Z C through a conditional tail call
    bl put_nzcv
    mov x0, #4
    bl maybe_tail             // N: no tail call, the flags of its own test
    bl put_nzcv
    bl runs_on                // N V, read by the next function
    bl put_nzcv
    mov x0, #3
    bl count_down             // Z C after a loop
    mrs x0, nzcv
    bl put_nzcv
    bl carry_chain            // C of the low half into the high half
    mrs x0, nzcv
    bl put_nzcv
    bl ccmp_chain
    mrs x0, nzcv
    bl put_nzcv
    mov x0, #2
    bl back_to_start          // a branch back to the function's first word
    mrs x0, nzcv
    bl put_nzcv
    mov x0, #6
    cmp x0, #7
    bl pass_through           // no flag of its own, calls a reader
    bl put_nzcv
    mov x0, #5
    mov x1, #5
    bl taken_flags            // Z C: the compare's flags where its branch is taken
    mrs x0, nzcv
    bl put_nzcv
    mov x0, #5
    mov x1, #6
    bl taken_flags            // C: another compare's where it is not
    mrs x0, nzcv
    bl put_nzcv
    mov w0, #0x80000000
    mov w1, #1
    bl taken_flags32          // C V of a 32-bit compare, taken
    mrs x0, nzcv
    bl put_nzcv
    mov x0, #0x7fffffffffffffff
    mov x1, #1
    bl taken_cmn              // N V of an addition, taken
    mrs x0, nzcv
    bl put_nzcv
    mov x0, #1
    mov x1, #0
    bl joined                 // Z C: a callee's, where a way with its own joins
    mrs x0, nzcv
    bl put_nzcv
    mov x0, #0
    mov x1, #5
    bl joined                 // N: its own compare's on the other way
    mrs x0, nzcv
    bl put_nzcv
    bl newline
    mov x0, #0
    mov x8, #94
    svc #0
    .size _start, . - _start

// The flags of a compare that only the way where its branch is taken
// returns: the other way sets its own first.
    .type taken_flags, %function
taken_flags:
    cmp x0, x1
    b.eq 1f
    cmp x0, #0
    ret
1:  ret
    .size taken_flags, . - taken_flags

    .type taken_flags32, %function
taken_flags32:
    cmp w0, w1
    b.hi 1f
    cmp w0, w0
1:  ret
    .size taken_flags32, . - taken_flags32

    .type taken_cmn, %function
taken_cmn:
    cmn x0, x1
    b.vs 1f
    cmp x0, x0
    ret
1:  ret
    .size taken_cmn, . - taken_cmn

// One way calls a function that sets the flags, the other sets its own:
// both join before the return.
    .type joined, %function
joined:
    stp x29, x30, [sp, #-16]!
    cmp x0, #1
    b.eq 1f
    cmp x1, #6
    b 2f
1:  bl compare_self
2:  ldp x29, x30, [sp], #16
    ret
    .size joined, . - joined

    .type compare_self, %function
compare_self:
    cmp x0, x0
    ret
    .size compare_self, . - compare_self

    .type read_nzcv, %function
read_nzcv:
    mrs x0, nzcv
    ret
    .size read_nzcv, . - read_nzcv

    .type compare, %function
compare:
    cmp x0, x1
    ret
    .size compare, . - compare

    .type tail_read, %function
tail_read:
    mov x0, #-1
    cmp x0, #1
    b read_nzcv
    .size tail_read, . - tail_read

    .type maybe_tail, %function
maybe_tail:
    cmp x0, #3
    b.eq read_nzcv
    cmp x0, #9
    mov x0, #0
    b.lt 1f
    mov x0, #1
1:  mrs x1, nzcv
    orr x0, x1, x0
    ret
    .size maybe_tail, . - maybe_tail

    .type runs_on, %function
runs_on:
    mov x0, #0x7fffffffffffffff
    adds x0, x0, #1
    .size runs_on, . - runs_on
    .type runs_on_next, %function
runs_on_next:
    mrs x0, nzcv
    ret
    .size runs_on_next, . - runs_on_next

    .type count_down, %function
count_down:
1:  subs x0, x0, #1
    b.ne 1b
    ret
    .size count_down, . - count_down

    .type carry_chain, %function
carry_chain:
    mov x0, #-1
    mov x1, #0x7fffffffffffffff
    adds x0, x0, #1
    adcs x1, x1, xzr          // N V: carries into the sign
    mov x2, #0
    adds x2, x2, #1           // overwritten flags, never read
    mov x3, #-1
    adds x3, x3, #2           // C
    adc x4, xzr, xzr
    cmp x4, #1                // Z C
    ret
    .size carry_chain, . - carry_chain

    .type ccmp_chain, %function
ccmp_chain:
    mov x0, #5
    cmp x0, #5
    ccmp x0, #4, #0b0100, ne  // condition false: Z from the immediate
    b.ne 1f
    cmp x0, #6
    ccmp x0, #5, #0b0010, lt  // condition true: Z C
1:  ret
    .size ccmp_chain, . - ccmp_chain

    .type back_to_start, %function
back_to_start:
    subs x0, x0, #1
    b.ne back_to_start
    adds x0, x0, #0
    ret
    .size back_to_start, . - back_to_start

    .type pass_through, %function
pass_through:
    mov x20, x30
    bl read_nzcv
    mov x30, x20
    ret
    .size pass_through, . - pass_through

#include "print_nzcv.inc"
