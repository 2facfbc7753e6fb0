// Start of a position-independent module. As on the console, the code
// begins with a branch and the offset of the MOD0 header, followed by room
// for an NRO header (0x10-0x80) so that the same module can be packed as NRO.
    .section .text.crt0, "ax", %progbits
    .global _start
    .type _start, %function
_start:
    b       module_entry
    .word   __module_mod0 - _start
    .space  0x78
module_entry:
    bl      module_main
    mov     x8, #93            // exit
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
    .word   0                  // module object, filled by the loader at run time

    .section .note.GNU-stack, "", %progbits
