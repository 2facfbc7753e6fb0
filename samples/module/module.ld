/* Layout of a console-style module: code from offset 0, read-only data and
   the dynamic tables in a second segment, writable data in a third. */
PHDRS {
  text PT_LOAD FLAGS(5);
  rodata PT_LOAD FLAGS(4);
  data PT_LOAD FLAGS(6);
  dynamic PT_DYNAMIC FLAGS(6);
  eh PT_GNU_EH_FRAME FLAGS(4);
  note PT_NOTE FLAGS(4);
}

SECTIONS {
  . = 0;
  .text : { KEEP(*(.text.crt0)) *(.text .text.*) } :text
  .plt : { *(.plt) *(.iplt) } :text

  . = ALIGN(0x1000);
  .rodata : { KEEP(*(.rodata.mod0)) *(.rodata .rodata.*) } :rodata
  .note.gnu.build-id : { *(.note.gnu.build-id) } :rodata :note
  .dynsym : { *(.dynsym) } :rodata
  .hash : { *(.hash) } :rodata
  .gnu.hash : { *(.gnu.hash) } :rodata
  .dynstr : { *(.dynstr) } :rodata
  .rela.dyn : { *(.rela.dyn) *(.rela.data*) *(.rela.got) } :rodata
  .rela.plt : { *(.rela.plt) *(.rela.iplt) } :rodata
  .relr.dyn : { *(.relr.dyn) } :rodata
  .eh_frame_hdr : {
    __eh_frame_hdr_start = .;
    *(.eh_frame_hdr)
    __eh_frame_hdr_end = .;
  } :rodata :eh
  .eh_frame : { KEEP(*(.eh_frame)) } :rodata

  . = ALIGN(0x1000);
  .dynamic : { *(.dynamic) } :data :dynamic
  .got : { *(.got) } :data
  .got.plt : { *(.got.plt) } :data
  .init_array : { KEEP(*(.init_array .init_array.*)) } :data
  .fini_array : { KEEP(*(.fini_array .fini_array.*)) } :data
  .data : { *(.data .data.*) } :data
  .bss : {
    __bss_start__ = .;
    *(.dynbss) *(.bss .bss.*) *(COMMON)
    __bss_end__ = .;
  } :data

  /DISCARD/ : { *(.interp) *(.comment) *(.note.GNU-stack) }
}
