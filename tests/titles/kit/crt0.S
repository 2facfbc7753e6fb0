// Start of a test title, as the console starts a program: a branch and the
// offset of the MOD0 header at offset 0, room for an NRO header, then the
// entry with x0 = 0 and x1 = the main thread's handle. main's result goes
// back to the caller in x0 (the runtime's process-exit return address).
// The entry first checks the whole start state (x0, x1, sp, x30 and the
// thread-local pointer) and stops on a BRK if any of it is off.
// Before C runs, the module applies its own relative relocations, as
// console programs do.
    .section .text.crt0, "ax", %progbits
    .global _start
    .type _start, %function
_start:
.Limage_start:
    b       title_entry
    .word   __module_mod0 - _start
    .space  0x78
title_entry:
    cbnz    x0, .Lbad_start
    movz    x16, #0x2, lsl #16
    movk    x16, #0x1
    cmp     x1, x16
    b.ne    .Lbad_start
    mov     x16, sp
    movz    x17, #0x2010, lsl #16
    cmp     x16, x17
    b.ne    .Lbad_start
    mov     x17, #-4096
    cmp     x30, x17
    b.ne    .Lbad_start
    mrs     x16, tpidrro_el0
    movz    x17, #0xa000, lsl #16
    cmp     x16, x17
    b.ne    .Lbad_start
    stp     x29, x30, [sp, #-32]!
    mov     x29, sp
    stp     x0, x1, [sp, #16]
    adr     x0, .Limage_start
    adrp    x1, _DYNAMIC
    add     x1, x1, :lo12:_DYNAMIC
    bl      title_relocate
    ldp     x0, x1, [sp, #16]
    bl      title_start
    ldp     x29, x30, [sp], #32
    ret
.Lbad_start:
    brk     #0x5a
    .size _start, . - _start

    .hidden __bss_start__, __bss_end__, __eh_frame_hdr_start, __eh_frame_hdr_end

    .section .rodata.mod0, "a", %progbits
    .balign 4
    .global __module_mod0
    .hidden __module_mod0
__module_mod0:
    .ascii  "MOD0"
    .word   _DYNAMIC - __module_mod0
    .word   __bss_start__ - __module_mod0
    .word   __bss_end__ - __module_mod0
    .word   __eh_frame_hdr_start - __module_mod0
    .word   __eh_frame_hdr_end - __module_mod0
    .word   0

    .section .note.GNU-stack, "", %progbits
