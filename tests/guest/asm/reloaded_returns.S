// A leaf that saves x30 in its frame, stores through a pointer it is given
// and reloads x30 before returning (so it may return elsewhere), called from
// several places whose code reads different registers of what it writes:
// where the code after the call overwrites x2 and reads x3, where it reads
// x2, and after another leaf that writes x4 which the code after the call
// overwrites, given the address of its own saved x30 and the address of
// `landing`, which reads x2, x3, x4, x7 and x9 as the leaves left them
// (every call's own code overwrites x7 and x9).
// Then functions that call other functions, every site overwriting x7:
// `outer` saves x30, calls the leaf `poke` (which writes x4 and stores x1 at
// x0) and writes x2, x3 and x7, and x5 only where x6 is odd: after one call
// the code reads x3, after another it reads x3, calls `outer` again with x6
// even and reads the x5 the first call left; a third call gives `poke` the
// address of `outer`'s saved x30 and of `outer_landing`, which reads x2, x3,
// x4 and x7 as they were left. `depth` calls itself: its own call's code
// reads x2 and overwrites x3 and x7, its callers read x3, then x2. Each
// printed number must be the functions'.
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"

    .data
cell:
    .quad 0

    .text
    .globl _start
    .type _start, %function
_start:
    adrp x19, cell
    add x19, x19, :lo12:cell
    mov x0, x19
    mov x1, #7
    mov x6, #7
    bl keeper                 // x2 = 107, x3 = 1007, x7 = 14, x9 = 16, cell = 7
    mov x2, #0                // x2, x7 and x9 dead here
    mov x7, #0
    mov x9, #0
    mov x0, x3
    bl print_number           // 1007
    mov x0, x19
    mov x1, #8
    mov x6, #8
    bl keeper                 // x2 = 108, x3 = 1008, x7 = 15, x9 = 17, cell = 8
    mov x20, x2
    mov x3, #0                // x3, x7 and x9 dead here
    mov x7, #0
    mov x9, #0
    mov x0, x20
    bl print_number           // 108
    ldr x0, [x19]
    bl print_number           // 8
    mov x0, #40
    bl plus_two               // x4 = 42
    sub x0, sp, #8            // where keeper saves x30
    adrp x1, landing
    add x1, x1, :lo12:landing
    mov x6, #9
    bl keeper                 // x2 = 109, x3 = 1009, x7 = 16, x9 = 18; goes on at landing
    mov x2, #0                // never reached: x2, x3, x4, x7 and x9 dead here
    mov x3, #0
    mov x4, #0
    mov x7, #0
    mov x9, #0
    mov x0, #99
    b finish
    .size _start, . - _start

// Where keeper's third call comes back to.
    .type landing, %function
landing:
    mov x20, x3
    mov x21, x4
    mov x22, x7
    mov x28, x9
    mov x0, x2
    bl print_number           // 109
    mov x0, x20
    bl print_number           // 1009
    mov x0, x21
    bl print_number           // 42
    mov x0, x22
    bl print_number           // 16
    mov x0, x28
    bl print_number           // 18
    bl newline
    mov x0, x19
    mov x1, #7
    mov x6, #7
    bl outer                  // x2 = 107, x3 = 1007, x5 = 17, x7 = 14
    mov x2, #0                // x2 and x7 dead here
    mov x7, #0
    mov x0, x3
    bl print_number           // 1007
    mov x0, x19
    mov x1, #9
    mov x6, #9
    bl outer                  // x2 = 109, x3 = 1009, x5 = 19, x7 = 16
    mov x20, x3
    mov x2, #0                // x2 and x7 dead here
    mov x7, #0
    mov x0, x19
    mov x6, #8
    bl outer                  // x5 stays 19
    mov x21, x5
    mov x2, #0                // x2 and x7 dead here
    mov x7, #0
    mov x0, x20
    bl print_number           // 1009
    mov x0, x21
    bl print_number           // 19
    ldr x0, [x19]
    bl print_number           // 9
    mov x0, #4
    bl depth                  // x2 = 10, x3 = 1004, x7 = 5
    mov x2, #0                // x2 and x7 dead here
    mov x7, #0
    mov x0, x3
    bl print_number           // 1004
    mov x0, #3
    bl depth                  // x2 = 6
    mov x3, #0                // x3 and x7 dead here
    mov x7, #0
    mov x0, x2
    bl print_number           // 6
    sub x0, sp, #8            // where outer saves x30
    adrp x1, outer_landing
    add x1, x1, :lo12:outer_landing
    mov x6, #11
    bl outer                  // x2 = 111, x3 = 1011, x4 = 12, x7 = 18; goes on at outer_landing
    mov x2, #0                // never reached: x2, x3, x4 and x7 dead here
    mov x3, #0
    mov x4, #0
    mov x7, #0
    mov x0, #99
    b finish
    .size landing, . - landing

// Where outer's last call comes back to.
    .type outer_landing, %function
outer_landing:
    mov x20, x3
    mov x21, x4
    mov x22, x7
    mov x0, x2
    bl print_number           // 111
    mov x0, x20
    bl print_number           // 1011
    mov x0, x21
    bl print_number           // 12
    mov x0, x22
    bl print_number           // 18
    bl newline
    mov x0, #0
    b finish
    .size outer_landing, . - outer_landing

    .type finish, %function
finish:
    mov x8, #94
    svc #0
    .size finish, . - finish

// x2 = x6 + 100, x3 = x6 + 1000, x7 = x6 + 7, x9 = x6 + 9 and x1 stored at
// x0, with x30 saved and reloaded around the store.
    .type keeper, %function
keeper:
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    add x2, x6, #100
    add x3, x6, #1000
    add x7, x6, #7
    add x9, x6, #9
    str x1, [x0]
    ldp x29, x30, [sp], #16
    ret
    .size keeper, . - keeper

// x4 = x0 + 2: a leaf that leaves x30 alone.
    .type plus_two, %function
plus_two:
    add x4, x0, #2
    ret
    .size plus_two, . - plus_two

// x2 = x6 + 100, x3 = x6 + 1000, x7 = x6 + 7, x5 = x6 + 10 where x6 is odd,
// and poke's x4 = x6 + 1 and store of x1 at x0, with x30 saved and reloaded
// around the call.
    .type outer, %function
outer:
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    add x2, x6, #100
    tbz x6, #0, 1f
    add x5, x6, #10
1:  add x3, x6, #1000
    bl poke
    add x7, x6, #7
    ldp x29, x30, [sp], #16
    ret
    .size outer, . - outer

// x4 = x6 + 1 and x1 stored at x0: a leaf.
    .type poke, %function
poke:
    add x4, x6, #1
    str x1, [x0]
    ret
    .size poke, . - poke

// x2 = 0 + 1 + ... + x0, x3 = x0 + 1000 (500 for 0) and x7 = 5 (3 for 0),
// by calling itself.
    .type depth, %function
depth:
    stp x29, x30, [sp, #-32]!
    str x19, [sp, #16]
    mov x19, x0
    mov x7, #3
    cbz x0, 1f
    sub x0, x0, #1
    bl depth
    add x2, x2, x19
    add x3, x19, #1000
    mov x7, #5
    b 2f
1:  mov x2, #0
    mov x3, #500
2:  ldr x19, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
    .size depth, . - depth

#include "print_decimal.inc"
