/* SPDX-License-Identifier: MIT */
/* filvane.com: one segment, loaded at offset 100h behind the program
   segment prefix; code, data and stack must fit in its 64 KiB. The stack
   follows the data, so that the program needs only the memory it uses. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

STACK_BYTES = 8192;

SECTIONS
{
  . = 0x100;
  .text : { *(.startup) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*))) KEEP(*(.init_array))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  .bss : {
    __bss_start = .;
    *(.bss .bss.*) *(COMMON)
    __bss_end = .;
  }
  .stack (NOLOAD) : {
    . = ALIGN(16);
    . += STACK_BYTES;
    __stack_top = .;
  }
  /* What start.S requires of the memory block, PSP included, in paragraphs. */
  __program_paragraphs = (__stack_top + 15) / 16;
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) }
}

ASSERT(__stack_top < 0x10000, "filvane.com: code, data and stack do not fit in 64 KiB")
