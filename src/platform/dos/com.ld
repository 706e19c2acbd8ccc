/* A flat .COM image: loaded at offset 0x100 of its segment, right after
   the program segment prefix, with code, constants, data and the zeroed
   data in one segment below the stack. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

/* The parts of the program segment prefix that the start-up reads. */
__psp_environment_segment = 0x2C;
__psp_command_tail = 0x80;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    /* Nothing runs constructors in this image: globals must be
       constant-initialised. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    ASSERT(SIZEOF(.init_array) == 0, "a global needs a constructor at run time")
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    /* DOS starts the stack at the top of the 64 KiB segment. */
    ASSERT(__bss_end <= 0xE000, "image and data leave too little stack")
    /DISCARD/ : { *(.eh_frame* .comment .note* .fini_array*) }
}
