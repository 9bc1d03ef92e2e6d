/* A small-model MZ executable: the header, then the code segment (offsets
 * from 0), then the data segment (offsets from 0 again: data, then bss and
 * the stack, which are not in the file). Each segment must fit in 64 KB; the
 * ASSERTs make growth past that fail the build. */

OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(kap_start)

STACK_BYTES = 0x1000;

SECTIONS
{
  .header 0 : AT(0) {
    KEEP(*(.mz_header))
    . = ALIGN(16);
  }

  .text 0 : AT(LOADADDR(.header) + SIZEOF(.header)) {
    KEEP(*(.text.kap_start))
    *(.text.kap_interrupts)
    *(.text .text.*)
    . = ALIGN(16);
  }

  /* Nothing lives at offset 0, which is the null pointer: an object there
   * would compare equal to it. (Offset 0 of the code is kap_start, never a
   * function the C++ code points to.) */
  .data 0 : AT(LOADADDR(.text) + SIZEOF(.text)) {
    LONG(0) LONG(0) LONG(0) LONG(0)
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(16);
  }

  .bss . (NOLOAD) : {
    kap_bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    kap_bss_end = .;
  }

  .stack . (NOLOAD) : {
    . += STACK_BYTES;
  }
  kap_stack_top = .;

  /* Constructors would have to run before dos_entry; there must be none. */
  .init_array : { KEEP(*(.init_array .init_array.* .ctors .ctors.*)) }

  /DISCARD/ : {
    *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.debug*)
  }
}

kap_mz_header_paragraphs = SIZEOF(.header) / 16;
kap_mz_data_segment = SIZEOF(.text) / 16;
kap_file_bytes = SIZEOF(.header) + SIZEOF(.text) + SIZEOF(.data);
kap_mz_pages = (kap_file_bytes + 511) / 512;
kap_mz_last_page_bytes = kap_file_bytes % 512;
kap_mz_extra_paragraphs = (kap_stack_top - SIZEOF(.data) + 15) / 16;

ASSERT(SIZEOF(.init_array) == 0, "static constructors are not run on DOS")
ASSERT(SIZEOF(.text) <= 0x10000, "the code is larger than its 64 KB segment")
ASSERT(kap_stack_top <= 0xFFF0, "data, bss and stack are larger than their 64 KB segment")
