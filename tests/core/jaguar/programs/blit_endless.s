| Endless blit: a phrase fill with both counts 0 (65,536 lines of 65,536
| pixels), its addresses kept inside 0x100000-0x13FFFF; then the 68000
| counts main loop passes.
        .include "jaguar.inc"

        .equ    B_BASE,     0xF02200

        .text
start:
        move.w  #0x2700,%sr
        move.l  %sp,MB_SP
        move.l  #0x424C5430,MB_MARK     | "BLT0"
        move.l  #0x100000,B_BASE+0x00   | A1_BASE
        move.l  #0x00000020,B_BASE+0x04 | A1_FLAGS: phrase, 16-bit, narrowest rows
        move.l  #0,B_BASE+0x0C          | A1_PIXEL
        move.l  #0x00010000,B_BASE+0x10 | A1_STEP: y +1
        move.l  #0,B_BASE+0x3C          | counts 0: 65536 x 65536
        move.l  #0x5A5A5A5A,B_BASE+0x68
        move.l  #0x5A5A5A5A,B_BASE+0x6C
        move.l  #0x00010200,B_BASE+0x38 | PATDSEL, UPDA1: go
loop:
        addq.l  #1,MB_LOOPS
        bra.s   loop
