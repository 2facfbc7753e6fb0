// A recursive search that returns 0 with a compare's flags, to calls that
// test x0 first and compare where it is zero (the flags are nobody's to see
// there), and otherwise returns what it found with the flags of its last
// compare. Then the same returns of 0 reach code that reads the flags at
// once: through a return address set by hand, through a saved x30 that the
// function overwrites in its frame, and from a call whose zero way reads
// them. Each printed NZCV must be the one the returning way left.
    .section .rodata
hex:
    .ascii "0123456789abcdef"

    .text
    .globl _start
    .type _start, %function
_start:
    // The search from 0 to 5 finds 2; its flags are cmp 2, 2's (6).
    mov x0, #0
    mov x1, #5
    bl walk
    cbz x0, 1f
    cmp x0, #2
    b.ne 1f
    mrs x0, nzcv
    bl put_nzcv
    bl newline
    // From 3 with limit 3: 0 at once, cmp 3, 3's flags (6), to a return
    // address set by hand; the record's flags before are cmp 0, 1's (8).
1:  mov x9, #0
    cmp x9, #1
    bl show_flags
    mov x0, #3
    mov x1, #3
    adrp x30, read_first
    add x30, x30, :lo12:read_first
    b walk
    .size _start, . - _start

    .type read_first, %function
read_first:
    mrs x0, nzcv
    bl put_nzcv
    bl newline
    // The same through a saved x30 overwritten in the frame: cmp 9, 9's
    // flags (6) where the call's own code would have compared.
    mov x9, #0
    cmp x9, #1
    bl show_flags
    mov x0, #9
    mov x1, #9
    adrp x3, read_second
    add x3, x3, :lo12:read_second
    bl overwrite
    cbnz x0, 7f
    cmp x0, #0
7:  b 9f
    .size read_first, . - read_first

    .type read_second, %function
read_second:
    mrs x0, nzcv
    bl put_nzcv
    bl newline
    // A call whose zero way reads the flags: walk from 7 to 5, cmp 7, 5's
    // flags (2).
    mov x9, #0
    cmp x9, #1
    bl show_flags
    mov x0, #7
    mov x1, #5
    bl walk
    cbz x0, 2f
    b 9f
2:  mrs x0, nzcv
    bl put_nzcv
    bl newline
    // A return of 0 that passes a callee's flags on where x0 is not zero:
    // walk from 1 to 3 finds 2 one call down (6).
    mov x9, #0
    cmp x9, #1
    bl show_flags
    mov x0, #1
    mov x1, #3
    bl walk
    cbnz x0, 3f
    b 9f
3:  mrs x0, nzcv
    bl put_nzcv
    bl newline
    // A return of 1 to a call whose zero way compares and whose other way
    // reads the flags: cmp 4, 4's (6).
    mov x9, #0
    cmp x9, #1
    bl show_flags
    mov x0, #4
    bl pick
    cbz x0, 5f
    mrs x0, nzcv
    bl put_nzcv
    bl newline
    // pick's 0, whose compare's flags its branch leaves to the way on, to
    // a return address set by hand: cmp 5, 4's (2).
    mov x9, #0
    cmp x9, #1
    bl show_flags
    mov x0, #5
    adrp x30, read_third
    add x30, x30, :lo12:read_third
    b pick
5:  cmp x0, #0
9:  mov x0, #1
    mov x8, #93
    svc #0
    .size read_second, . - read_second

    .type read_third, %function
read_third:
    mrs x0, nzcv
    bl put_nzcv
    bl newline
    mov x0, #0
    mov x8, #93
    svc #0
    .size read_third, . - read_third

// walk(i, limit): 0 where i >= limit or no i on the way up to it is 2;
// else 2. Each call compares first; its returns of 0 with a compare's
// flags come by the taken way of a branch right behind the compare and by
// one with a word between.
    .type walk, %function
walk:
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    mov x19, x0
    mov x20, x1
    cmp x19, x20
    b.ge 2f
    cmp x19, #6
    mov x5, #6
    b.eq 2f
    add x0, x19, #1
    mov x1, x20
    bl walk
    cbnz x0, 4f
    cmp x19, #2
    b.ne 4f
    mov x0, x19
4:  ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
2:  mov x0, #0
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
    .size walk, . - walk

// overwrite(i, limit, address): walk's "return 0" with the saved x30 set
// to `address` in its frame first.
    .type overwrite, %function
overwrite:
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    str x3, [x29, #8]
    cmp x0, x1
    b.ge 2f
    mov x0, #1
    b 3f
2:  mov x0, #0
3:  ldp x29, x30, [sp], #32
    ret
    .size overwrite, . - overwrite

// pick(i): 1 where i is 4, else 0; the flags of cmp i, 4.
    .type pick, %function
pick:
    stp x29, x30, [sp, #-16]!
    cmp x0, #4
    b.ne 2f
    mov x0, #1
    ldp x29, x30, [sp], #16
    ret
2:  mov x0, #0
    ldp x29, x30, [sp], #16
    ret
    .size pick, . - pick

// getpid: a system call shows the record, the flags in it (those of cmp
// 0, 1 here, 8) are what a return that leaves them out would leave.
    .type show_flags, %function
show_flags:
    mov x8, #172
    svc #0
    ret
    .size show_flags, . - show_flags

#include "print_nzcv.inc"
