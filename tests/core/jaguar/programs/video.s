| Video: on each vertical interrupt the 68000 rebuilds the object list (a
| 16-bit bitmap, a transparent 8-bit sprite, a scaled bitmap, stop) and
| clears the bitmap with a blitter phrase fill; the GPU draws a rectangle
| into the bitmap all frame long.
        .include "jaguar.inc"
        .include "risc.inc"
        .include "dsp_sine.inc"

        .equ    LIST,       0x10000
        .equ    BITMAP,     0x100000    | 320 x 200, 16-bit RGB
        .equ    CLEAR,      0x2308      | rgb16(4, 8, 12)
        .equ    GPU_COLOUR, 0xF83F      | rgb16(31, 63, 0)
        .equ    GPU_RAM,    0xF03000
        .equ    B_BASE,     0xF02200
        .equ    SPRITE,     0x140000    | 32 x 32, 8-bit
        .equ    SCALED,     0x150000    | 16 x 16, 16-bit

| Object phrases as two longs, high long first.
        .macro  obj0 type, y, height, link, data
        .long   (((\data)>>3)<<11)+((((\link)>>3)>>8)&0x7FF)
        .long   (\type)+((\y)<<3)+((\height)<<14)+((((\link)>>3)&0xFF)<<24)
        .endm
        .macro  obj1 x, depth, stride, phrases, trans
        .long   ((\phrases)>>4)+((\trans)<<15)
        .long   (\x)+((\depth)<<12)+(1<<15)+((\stride)<<18)+(((\phrases)&15)<<28)
        .endm

        .text
start:
        move.w  #0x2700,%sr
        move.l  %sp,MB_SP
        move.l  #0x56494430,MB_MARK     | "VID0"
        move.l  #level2,0x100
        move.w  #0x06C7,VMODE           | RGB16
        | The vertical interrupt before the first displayed line, so the
        | list is rebuilt after the object processor's last pass of a field.
        move.w  #21,VI
        | CLUT 1-15 for the sprite.
        lea     clut(%pc),%a0
        lea     0xF00402,%a1
        moveq   #14,%d0
1:      move.w  (%a0)+,(%a1)+
        dbra    %d0,1b
        | The sprite and the scaled bitmap into DRAM.
        lea     sprite(%pc),%a0
        lea     SPRITE,%a1
        move.w  #(spriteEnd-sprite)/4-1,%d0
3:      move.l  (%a0)+,(%a1)+
        dbra    %d0,3b
        lea     scaled(%pc),%a0
        lea     SCALED,%a1
        move.w  #(scaledEnd-scaled)/4-1,%d0
4:      move.l  (%a0)+,(%a1)+
        dbra    %d0,4b
        | The GPU's program into its RAM, then go.
        lea     gstart(%pc),%a0
        lea     GPU_RAM,%a1
        move.w  #(gend-gstart)/4-1,%d0
2:      move.l  (%a0)+,(%a1)+
        dbra    %d0,2b
        move.l  #GPU_RAM,G_PC
        move.l  #1,G_CTRL
        .ifdef  WITH_AUDIO
        dsp_sine_start
        .endif
        move.w  #0x0001,INT1            | vertical interrupt
        move.w  #0x2000,%sr
loop:
        addq.l  #1,MB_LOOPS
        bra.s   loop

level2:
        movem.l %d0-%d1/%a0-%a1,-(%sp)
        | The object list, rebuilt for the coming field.
        lea     list(%pc),%a0
        lea     LIST,%a1
        moveq   #(listEnd-list)/4-1,%d0
1:      move.l  (%a0)+,(%a1)+
        dbra    %d0,1b
        move.w  #LIST&0xFFFF,OLP
        move.w  #LIST>>16,OLP+2
        | Clear the bitmap: a phrase fill of 320 x 200 pixels.
        move.l  #BITMAP,B_BASE+0x00     | A1_BASE
        move.l  #0x00004220,B_BASE+0x04 | A1_FLAGS: phrase, 16-bit, width 320
        move.l  #(200<<16)+320,B_BASE+0x08
        move.l  #0,B_BASE+0x0C          | A1_PIXEL
        move.l  #0x0001FEC0,B_BASE+0x10 | A1_STEP: x -320, y +1
        move.l  #(200<<16)+320,B_BASE+0x3C
        move.l  #(CLEAR<<16)+CLEAR,B_BASE+0x68
        move.l  #(CLEAR<<16)+CLEAR,B_BASE+0x6C
        move.l  #0x00010200,B_BASE+0x38 | PATDSEL, UPDA1: go
        addq.l  #1,MB_VI
        move.w  #0x0101,INT1            | clear the latch, keep the enable
        movem.l (%sp)+,%d0-%d1/%a0-%a1
        rte

        .balign 8
list:   | at LIST + 0x00: the bitmap
        obj0    0, 48, 200, LIST+0x20, BITMAP
        obj1    0, 4, 80, 80, 0
        .long   0, 0, 0, 0
        | at LIST + 0x20: the sprite, 32 x 32 at (100, 60), transparent
        obj0    0, 48+120, 32, LIST+0x40, SPRITE
        obj1    100, 3, 4, 4, 1
        .long   0, 0, 0, 0
        | at LIST + 0x40: 16 x 16 scaled by 2 at (240, 20)
        obj0    1, 48+40, 16, LIST+0x60, SCALED
        obj1    240, 4, 4, 4, 0
        .long   0, (64<<16)+(64<<8)+64
        .long   0, 0
        | at LIST + 0x60: stop
        .long   0, 4
listEnd:

clut:   .word   0xF800,0x07C0,0x003F,0xFFC0,0xF83F,0x07FF,0x8410,0x4208
        .word   0xC618,0x2104,0xA514,0x6318,0xE71C,0x1082,0x9492

        .balign 8
sprite: | 32 x 32 bytes: checker cells of 8 x 8, every other cell transparent
        .set    py, 0
        .rept   32
        .set    px, 0
        .rept   32
        .byte   (((px>>3)+(py>>3))&1)*(1+((px+py)&7))
        .set    px, px+1
        .endr
        .set    py, py+1
        .endr
spriteEnd:

        .balign 8
scaled: | 16 x 16 16-bit pixels: rgb16(2x, 4y, 31 - 2x)
        .set    py, 0
        .rept   16
        .set    px, 0
        .rept   16
        .word   ((2*px)<<11)+((31-2*px)<<6)+(4*py)
        .set    px, px+1
        .endr
        .set    py, py+1
        .endr
scaledEnd:

| The GPU's drawing loop, copied to its RAM: fills 80 x 40 pixels at
| (200, 120) of the bitmap with GPU_COLOUR, over and over.
        .balign 4
gstart:
        rmovei  BITMAP+(120*320+200)*2, 1
        rmovei  GPU_COLOUR, 3
        rmovei  gagain-gstart+GPU_RAM, 9
gagain: rmove   1, 4
        rmovei  40, 5
grow:   rmovei  80, 6
        rmove   4, 7
gpix:   rstorew 3, 7
        raddq   2, 7
        rsubq   1, 6
        rjr     CC_NE, gpix
        rnop
        rmovei  640, 8
        radd    8, 4
        rsubq   1, 5
        rjr     CC_NE, grow
        rnop
        rjump   CC_T, 9
        rnop
        .balign 4
gend:

        .ifdef  WITH_AUDIO
        dsp_sine_code
        .endif
