// Start of a position-independent module that applies its own relative
// relocations, so that the same module runs under qemu-aarch64 (loaded
// anywhere) and lifted. The MOD0 header lets the lifter read the module's
// dynamic table and relocations.
    .section .text.crt0, "ax", %progbits
    .global _start
    .type _start, %function
_start:
    b       relocate
    .word   __module_mod0 - _start
relocate:
    adr     x9, _start                  // load base: the module starts at offset 0
    adrp    x10, _DYNAMIC
    add     x10, x10, :lo12:_DYNAMIC
    mov     x11, #0                     // DT_RELA
    mov     x12, #0                     // DT_RELASZ
1:  ldp     x13, x14, [x10], #16
    cbz     x13, 3f
    cmp     x13, #7
    b.ne    2f
    add     x11, x9, x14
    b       1b
2:  cmp     x13, #8
    b.ne    1b
    mov     x12, x14
    b       1b
3:  add     x12, x11, x12
4:  cmp     x11, x12
    b.hs    5f
    ldp     x13, x14, [x11]             // place, info
    ldr     x15, [x11, #16]             // addend
    add     x11, x11, #24
    cmp     w14, #1027                  // R_AARCH64_RELATIVE
    b.ne    4b
    add     x15, x15, x9
    str     x15, [x9, x13]
    b       4b
5:  bl      module_main
    mov     x8, #93                     // exit with module_main's result
    svc     #0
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
