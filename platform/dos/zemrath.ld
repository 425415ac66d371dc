/* ZEMRATH.EXE: a 32-byte MZ header, then one flat image linked at offset 100h of the
   PSP segment, as the header's relative CS of -10h makes the loader run it. Code, data,
   bss and stack all lie in the program's memory block of 0B70h paragraphs (46,848
   bytes with the PSP); the link fails if they do not fit. */

OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

program_block_end = 0xB700;
program_block_paragraphs = program_block_end / 16; /* 0B70h, as dos_program_block.h */
minimum_stack = 0x800;

/* The PSP's command tail: its length byte and its bytes. */
zemrath_psp_tail_length = 0x80;
zemrath_psp_tail = 0x81;

SECTIONS
{
    . = 0x100 - 32;
    .header : {
        SHORT(0x5A4D)                                   /* "MZ" */
        SHORT(__file_size % 512)                        /* bytes in the last page */
        SHORT((__file_size + 511) / 512)                /* pages of 512 bytes */
        SHORT(0)                                        /* relocations */
        SHORT(2)                                        /* header paragraphs */
        SHORT((program_block_end - ALIGN(__image_end, 16)) / 16) /* least beyond */
        SHORT(0xFFFF)                                   /* most memory beyond */
        SHORT(0xFFF0)                                   /* SS relative: the PSP */
        SHORT(program_block_end)                        /* SP */
        SHORT(0)                                        /* checksum */
        SHORT(0x100)                                    /* IP */
        SHORT(0xFFF0)                                   /* CS relative: the PSP */
        SHORT(0x1C)                                     /* relocation table */
        SHORT(0)                                        /* overlay */
        LONG(0)
    }

    . = 0x100;
    .text : {
        KEEP(*(.startup))
        *(.text .text.*)
    }
    .rodata : {
        *(.rodata .rodata.*)
    }
    .data : {
        *(.data .data.*)
    }
    /* A static, position-dependent link leaves these empty; they are named only so
       that no section can land anywhere unplanned. */
    .got : { *(.got .got.plt .igot.plt) }
    .plt : { *(.plt .iplt) }
    .rel.dyn : { *(.rel.*) }
    __image_end = .;
    __file_size = 32 + __image_end - 0x100;

    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    }

    /* Nothing runs static constructors here: the program must have none. */
    .constructors (NOLOAD) : {
        __constructors_start = .;
        KEEP(*(.init_array .init_array.* .ctors .ctors.*))
        __constructors_end = .;
    }

    /DISCARD/ : {
        *(.comment)
        *(.note .note.*)
        *(.eh_frame .eh_frame_hdr)
        *(.fini_array .fini_array.* .dtors .dtors.*)
    }
}

ASSERT(SIZEOF(.got) == 0 && SIZEOF(.plt) == 0 && SIZEOF(.rel.dyn) == 0,
       "ZEMRATH.EXE has no loader to fill a global offset table")
ASSERT(__constructors_end == __constructors_start,
       "ZEMRATH.EXE has no start-up code for static constructors")

ASSERT(__bss_end + minimum_stack <= program_block_end,
       "ZEMRATH.EXE does not fit its 46,848-byte memory block with a 2 KB stack")
