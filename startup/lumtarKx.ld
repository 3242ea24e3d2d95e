/*
 * Memory map of an application-core image.
 *
 * MRAM: the image from 0x00410000 (the vector table first) up to the radio
 * image at 0x00500000; the audio configuration record lies at 0x00580000,
 * outside the link.
 * DTCM: 28 bytes of code run from 0x20000000 (.dtcm_text), then the
 * initialised data from 0x20000020, the zero-initialised data after it, the
 * C heap up to the main stack, which ends at 0x2003FB00 (11008 bytes from
 * 0x2003D000).
 * Shared SRAM from 0x20080000: .shared, never cleared at reset (the audio DMA
 * areas, then the radio shared-memory window).
 */
ENTRY(Reset_Handler)

MEMORY
{
    MRAM  (rx)  : ORIGIN = 0x00410000, LENGTH = 0x000F0000
    DTCM  (rwx) : ORIGIN = 0x20000000, LENGTH = 0x0003D000
    STACK (rw)  : ORIGIN = 0x2003D000, LENGTH = 0x00002B00
    SSRAM (rw)  : ORIGIN = 0x20080000, LENGTH = 0x00180000
}

SECTIONS
{
    .text :
    {
        KEEP(*(.isr_vector))
        *(.text .text.*)
        *(.rodata .rodata.*)
        . = ALIGN(4);
        KEEP(*(.aust_jump_table))
        . = ALIGN(4);
        __preinit_array_start = .;
        KEEP(*(.preinit_array))
        __preinit_array_end = .;
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
        . = ALIGN(4);
    } > MRAM

    .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) } > MRAM
    .ARM.exidx :
    {
        __exidx_start = .;
        *(.ARM.exidx* .gnu.linkonce.armexidx.*)
        __exidx_end = .;
    } > MRAM

    /* Loaded right after the exception index table, run at 0x20000000. */
    .dtcm_text ORIGIN(DTCM) :
    {
        __dtcm_text_start__ = .;
        KEEP(*(.dtcm_text .dtcm_text.*))
        . = ALIGN(4);
        __dtcm_text_end__ = .;
    } > DTCM AT > MRAM
    __dtcm_text_load__ = LOADADDR(.dtcm_text);
    ASSERT(SIZEOF(.dtcm_text) <= 0x20, ".dtcm_text does not fit below the data at 0x20000020")

    .data ORIGIN(DTCM) + 0x20 :
    {
        __data_start__ = .;
        *(.data .data.*)
        . = ALIGN(4);
        __data_end__ = .;
    } > DTCM AT > MRAM
    __data_load__ = LOADADDR(.data);

    .bss (NOLOAD) :
    {
        . = ALIGN(4);
        __bss_start__ = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        __bss_end__ = .;
    } > DTCM

    /* The C heap: from the end of the data to the bottom of the main stack. */
    end = ALIGN(__bss_end__, 8);
    __HeapBase = end;
    __HeapLimit = ORIGIN(STACK);
    ASSERT(__HeapBase <= __HeapLimit, "the data run into the main stack")

    .stack (NOLOAD) :
    {
        KEEP(*(.stack))
    } > STACK
    ASSERT(ADDR(.stack) == 0x2003D000 && SIZEOF(.stack) == 0x2B00, "the main stack is 11008 bytes at 0x2003D000")

    .shared (NOLOAD) :
    {
        *(.shared)
        . = ALIGN(32);
        *(.shared.ipc)
    } > SSRAM
}
