/* The game-hook title's layout: module.ld's, with the engine's entries
   (gamehooks_engine.S) at the supported game's addresses in the code (image
   offset = guest address - 0x8000000) and the console manager's word at its
   address in the writable data. */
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
  .text : {
    KEEP(*(.text.crt0)) *(.text .text.*)
    . = 0xA00000; KEEP(*(.engine.nn_main))
    . = 0xA76FAC; KEEP(*(.engine.console_setup))
    . = 0xD921F8; KEEP(*(.engine.call_by_name))
    . = 0xD92250; KEEP(*(.engine.call_object))
    . = 0xD92260; KEEP(*(.engine.call_by_name_2))
    . = 0xD922E8; KEEP(*(.engine.call_object_2))
    . = 0x1A99774; KEEP(*(.engine.console_other))
    . = 0x1E4F7E0; KEEP(*(.engine.sequencer_update))
    . = 0x1F7A3B4; KEEP(*(.engine.trigger_import))
    . = 0x1F7A728; KEEP(*(.engine.trigger_export))
    . = 0x25AF880; KEEP(*(.engine.after_held))
    . = 0x2EE565C; KEEP(*(.engine.set_world_location))
    . = 0x2F53BE8; KEEP(*(.engine.time_dilation))
    . = 0x3173DF0; KEEP(*(.engine.tick))
    . = 0x3173FA0; KEEP(*(.engine.tick_inside))
  } :text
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
  /* Nothing up to the data: the image has an unmapped gap, as the game's
     has none but a title may. */
  . = 0x649F000;
  .dynamic : { *(.dynamic) } :data :dynamic
  .got : { *(.got) } :data
  .got.plt : { *(.got.plt) } :data
  .init_array : { KEEP(*(.init_array .init_array.*)) } :data
  .fini_array : { KEEP(*(.fini_array .fini_array.*)) } :data
  .engine_data 0x649FCE0 : { KEEP(*(.engine_data)) } :data
  .data : { *(.data .data.*) } :data
  .bss : {
    __bss_start__ = .;
    *(.dynbss) *(.bss .bss.*) *(COMMON)
    __bss_end__ = .;
  } :data

  /DISCARD/ : { *(.interp) *(.comment) *(.note.GNU-stack) }
}
