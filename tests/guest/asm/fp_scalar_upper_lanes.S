// Scalar single and double results of floating-point runs, written into
// registers whose upper lanes held other bits, and then read whole: by a
// vector word, by a move of lane 1 (of the upper half, and of the low half
// a single result leaves zero), by FMOV of all 64 bits of a single's D
// register, by a store of the Q register, by a call that reads the Q
// register and by the caller of a leaf that returns it. Each after one run,
// after a second run that reads the first one's scalar, behind a loop
// whose passes hand their scalar on to the next, and behind a join with a
// way that left the registers as they were; and stores of S registers
// behind a run, one of them written again outside it. A scalar result zeroes
// every bit above it, so each upper lane it wrote must print as zero. Every case
// runs with FPSR.IXC set (the runs' gate open) and clear.
    .section .rodata
hex:
    .ascii "0123456789abcdef"
    .balign 16
junk:
    .quad 0xa5a5a5a5a5a5a5a5, 0x5a5a5a5a5a5a5a5a
    .balign 8
// FPSR of each turn.
modes:
    .quad 0x10, 0
modes_end:
// 1.5, 2, 3, 0.25 as singles, then 1.5 and 2 as doubles.
inputs:
    .word 0x3fc00000, 0x40000000, 0x40400000, 0x3e800000
    .quad 0x3ff8000000000000, 0x4000000000000000

    .bss
    .balign 16
out:
    .skip 16

    .text
    .globl _start
    .type _start, %function
_start:
    adrp x22, modes
    add x22, x22, :lo12:modes
1:  ldr x9, [x22]
    msr fpsr, x9
    bl vector_read
    bl lane_reads
    bl q_store
    bl call_reads
    bl leaf_caller
    bl second_run
    bl looped
    bl joined_ways
    bl rewritten_stored
    bl double_lanes
    add x22, x22, #8
    adrp x0, modes_end
    add x0, x0, :lo12:modes_end
    cmp x22, x0
    b.ne 1b
    mov x0, #0
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

// Other bits in every lane of v4 to v7, and the singles into s0 to s3 and
// the doubles into d16 and d17; x0 to x2 kept.
    .type fill, %function
fill:
    adrp x9, junk
    add x9, x9, :lo12:junk
    ldr q4, [x9]
    ldr q5, [x9]
    ldr q6, [x9]
    ldr q7, [x9]
    adrp x9, inputs
    add x9, x9, :lo12:inputs
    ldp s0, s1, [x9]
    ldp s2, s3, [x9, #8]
    ldp d16, d17, [x9, #16]
    ret
    .size fill, . - fill

// v8 whole (both halves) and FPSR.
    .type show_v8, %function
show_v8:
    mov x7, x30
    mov v0.16b, v8.16b
    bl print_v0
    mrs x0, fpsr
    bl print
    mov x30, x7
    ret
    .size show_v8, . - show_v8

// A vector word reads the run's results whole.
    .type vector_read, %function
vector_read:
    mov x20, x30
    bl fill
    movi v9.2d, #0
    fmul s4, s0, s1
    fmadd s5, s2, s3, s4
    fadd s4, s4, s2
    add v8.2d, v4.2d, v9.2d
    bl show_v8
    orr v8.16b, v5.16b, v5.16b
    bl show_v8
    mov x30, x20
    ret
    .size vector_read, . - vector_read

// Lane 1 of the upper half, lane 1 of the low half and all 64 bits of the
// D register of a single result, and the upper half of a double's.
    .type lane_reads, %function
lane_reads:
    mov x20, x30
    bl fill
    fmul s4, s0, s1
    fadd s5, s4, s2
    fmul s6, s5, s3
    mov x19, v4.d[1]
    umov w21, v5.s[1]
    fmov x23, d6
    mov x0, x19
    bl print
    mov x0, x21
    bl print
    mov x0, x23
    bl print
    mov x30, x20
    ret
    .size lane_reads, . - lane_reads

// A store of the Q register.
    .type q_store, %function
q_store:
    mov x20, x30
    bl fill
    adrp x1, out
    add x1, x1, :lo12:out
    fmul s4, s0, s2
    fmadd s7, s4, s1, s3
    str q7, [x1]
    ldp x0, x19, [x1]
    bl print
    mov x0, x19
    bl print
    mov x30, x20
    ret
    .size q_store, . - q_store

// A call whose callee reads the Q register.
    .type call_reads, %function
call_reads:
    mov x20, x30
    bl fill
    fmul s4, s1, s2
    fsub s6, s4, s0
    bl read_v6
    mov x30, x20
    ret
    .size call_reads, . - call_reads

    .type read_v6, %function
read_v6:
    mov v8.16b, v6.16b
    b show_v8
    .size read_v6, . - read_v6

// A leaf's run whose results its caller reads whole behind the return.
    .type leaf_caller, %function
leaf_caller:
    mov x20, x30
    bl fill
    bl scalar_leaf
    mov v8.16b, v4.16b
    bl show_v8
    mov x0, v5.d[1]
    bl print
    mov x30, x20
    ret
    .size leaf_caller, . - leaf_caller

    .type scalar_leaf, %function
scalar_leaf:
    fmul s4, s0, s3
    fdiv s5, s4, s1
    fsqrt s4, s1
    ret
    .size scalar_leaf, . - scalar_leaf

// Two runs, the read of NZCV between them starting the second, which
// reads the first one's scalar results as scalars and writes its own; then
// the first one's and the second one's registers read whole.
    .type second_run, %function
second_run:
    mov x20, x30
    bl fill
    fmul s4, s0, s1
    fadd s5, s4, s3
    mrs x9, nzcv
    fmul s6, s4, s5
    fadd s7, s6, s0
    mov x0, v4.d[1]
    bl print
    umov w0, v5.s[2]
    bl print
    mov v8.16b, v6.16b
    bl show_v8
    adrp x1, out
    add x1, x1, :lo12:out
    str q7, [x1]
    ldp x0, x19, [x1]
    bl print
    mov x0, x19
    bl print
    mov x30, x20
    ret
    .size second_run, . - second_run

// Three passes, each handing its scalar to the next; behind the loop the
// registers read whole.
    .type looped, %function
looped:
    mov x20, x30
    bl fill
    fmov s4, s0
    mov x2, #3
2:  fmul s5, s4, s3
    fmadd s4, s5, s1, s2
    subs x2, x2, #1
    b.ne 2b
    mov v8.16b, v4.16b
    bl show_v8
    mov x0, v5.d[1]
    bl print
    mov x30, x20
    ret
    .size looped, . - looped

// A join: the first pass runs the scalar results, the second jumps past
// them with the registers as fill left them; behind the join both read
// them whole.
    .type joined_ways, %function
joined_ways:
    mov x20, x30
    mov x24, #0
1:  bl fill
    cbnz x24, 2f
    fmul s4, s0, s1
    fadd s5, s4, s2
2:  mov x0, v4.d[1]
    bl print
    umov w0, v5.s[1]
    bl print
    add x24, x24, #1
    cmp x24, #2
    b.ne 1b
    mov x30, x20
    ret
    .size joined_ways, . - joined_ways

// Stores of S registers behind a run: one that a word outside the run
// wrote again, one as the run left it.
    .type rewritten_stored, %function
rewritten_stored:
    mov x20, x30
    bl fill
    adrp x1, out
    add x1, x1, :lo12:out
    mov w9, #0x1234
    fmul s4, s0, s1
    fadd s5, s4, s2
    fmov s4, w9
    str s4, [x1]
    str s5, [x1, #4]
    ldr x0, [x1]
    bl print
    mov x30, x20
    ret
    .size rewritten_stored, . - rewritten_stored

// Double results: the upper half by a lane move, a vector word and a store.
    .type double_lanes, %function
double_lanes:
    mov x20, x30
    bl fill
    fmul d4, d16, d17
    fadd d5, d4, d16
    fsub d6, d5, d17
    mov x0, v4.d[1]
    bl print
    movi v9.2d, #0
    add v8.2d, v5.2d, v9.2d
    bl show_v8
    adrp x1, out
    add x1, x1, :lo12:out
    str q6, [x1]
    ldr x0, [x1, #8]
    bl print
    mov x30, x20
    ret
    .size double_lanes, . - double_lanes

#include "print_hex.inc"
