| A boot ROM stand-in: its reset vectors, a mark in DRAM, then the jump to
| the cartridge's entry long at 0x800404.
        .include "jaguar.inc"
        .text
        .long   0x001FF000              | initial SP
        .long   start                   | initial PC
start:
        move.l  #0x424F4F54,MB_BOOT     | "BOOT"
        move.l  0x800404,%a0
        jmp     (%a0)
