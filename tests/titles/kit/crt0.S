// Start of a test title, as the console starts a program: a branch and the
// offset of the MOD0 header at offset 0, room for an NRO header, then the
// entry with x0 = 0 and x1 = the main thread's handle. main's result goes
// back to the caller in x0 (the runtime's process-exit return address).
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
