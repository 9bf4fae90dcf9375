| Counts interrupts: Tom's vertical interrupt and timer, Jerry's two timers
| arriving through Tom's source 4, and the GPU's: each vertical interrupt
| starts a one-phrase blit, whose completion (GPU interrupt 4) the GPU
| counts before interrupting the 68000 (Tom's source 1).
        .include "jaguar.inc"
        .include "risc.inc"
        .equ    GPU_RAM,    0xF03000
        .equ    B_BASE,     0xF02200
        .text
start:
        move.w  #0x2700,%sr
        move.l  %sp,MB_SP
        move.l  #0x49525120,MB_MARK     | "IRQ "
        move.l  #level2,0x100           | vector 64
        move.w  #99,PIT0                | Tom timer: 100 x 200 ticks
        move.w  #199,PIT1
        move.w  #249,JPIT1              | Jerry timer 1: 250 x 300 ticks
        move.w  #299,JPIT1+2
        move.w  #499,JPIT3              | Jerry timer 2: 500 x 400 ticks
        move.w  #399,JPIT3+2
        move.w  #0x000C,JINTCTRL        | Jerry: enable timers 1 and 2
        lea     gstart(%pc),%a0         | the GPU's counter
        lea     GPU_RAM,%a1
        move.w  #(gend-gstart)/4-1,%d0
5:      move.l  (%a0)+,(%a1)+
        dbra    %d0,5b
        move.l  #GPU_RAM,G_PC
        move.l  #1,G_CTRL
        move.w  #0x001B,INT1            | Tom: vertical, GPU, timer, Jerry
        move.w  #0x2000,%sr
loop:
        addq.l  #1,MB_LOOPS
        bra.s   loop

level2:
        movem.l %d0-%d1,-(%sp)
        moveq   #0,%d0
        move.b  INT1_LATCH,%d0
        btst    #0,%d0
        beq.s   1f
        addq.l  #1,MB_VI
        bsr     blit
1:      btst    #1,%d0
        beq.s   11f
        addq.l  #1,MB_GPU
11:     btst    #3,%d0
        beq.s   2f
        addq.l  #1,MB_TIMER
2:      btst    #4,%d0
        beq.s   4f
        addq.l  #1,MB_JERRY
        move.w  JINTCTRL,%d1            | Jerry's latched sources
        btst    #2,%d1
        beq.s   3f
        addq.l  #1,MB_JT1
3:      btst    #3,%d1
        beq.s   31f
        addq.l  #1,MB_JT2
31:     lsl.w   #8,%d1                  | clear them, keep the enables
        or.w    #0x000C,%d1
        move.w  %d1,JINTCTRL
4:      lsl.w   #8,%d0                  | clear Tom's latched bits
        or.w    #0x001B,%d0
        move.w  %d0,INT1
        movem.l (%sp)+,%d0-%d1
        rte

| One phrase of pattern at 0x30000.
blit:
        move.l  #0x30000,B_BASE+0x00    | A1_BASE
        move.l  #0x00004220,B_BASE+0x04 | A1_FLAGS: phrase, 16-bit, width 320
        move.l  #0,B_BASE+0x0C          | A1_PIXEL
        move.l  #0x0001FFFC,B_BASE+0x10 | A1_STEP: x -4, y +1
        move.l  #(1<<16)+4,B_BASE+0x3C  | B_COUNT
        move.l  #0x12345678,B_BASE+0x68
        move.l  #0x9ABCDEF0,B_BASE+0x6C
        move.l  #0x00010200,B_BASE+0x38 | PATDSEL, UPDA1: go
        rts

| The GPU: waits; its blitter interrupt (4) counts in DRAM and interrupts
| the 68000.
        .balign 4
gstart:
        rmovei  ginit-gstart+GPU_RAM, 0 | vector 0: start here
        rjump   CC_T, 0
        rnop
        .balign 16
        .fill   48, 1, 0                | vectors 1-3, unused
        rmovei  gisr-gstart+GPU_RAM, 28 | vector 4: the blitter
        rjump   CC_T, 28
        rnop
        .balign 16
ginit:
        rmovei  0xF03FF0, 31
        rmovei  G_FLAGS, 1
        rload   1, 2
        rbset   8, 2                    | enable interrupt 4
        rstore  2, 1
gidle:  rjr     CC_T, gidle
        rnop
gisr:
        rmovei  G_FLAGS, 30
        rload   30, 29
        rmovei  MB_BLIT, 27
        rload   27, 26
        raddq   1, 26
        rstore  26, 27
        rmovei  G_CTRL, 25
        rmoveq  3, 24                   | go, and interrupt the 68000
        rstore  24, 25
        rbclr   3, 29                   | IMASK off
        rbset   13, 29                  | clear latch 4
        rload   31, 28
        raddq   2, 28
        raddq   4, 31
        rjump   CC_T, 28
        rstore  29, 30
        .balign 4
gend:
