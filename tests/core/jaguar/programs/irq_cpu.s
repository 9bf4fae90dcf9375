| Interrupts with the GPU and the DSP stopped: Tom's timer and Jerry's two
| timers (through Tom's source 4) interrupt the 68000 while it counts in a
| loop and, every 1024 passes, STOPs. Each interrupt writes the loop count
| it came at into a ring, so the instruction it arrived at shows in DRAM.
        .include "jaguar.inc"
        .equ    RING,       0x2000      | 256 longs
        .equ    RING_AT,    0x1300      | next ring offset
        .text
start:
        move.w  #0x2700,%sr
        move.l  %sp,MB_SP
        move.l  #0x49525143,MB_MARK     | "IRQC"
        move.l  #level2,0x100           | vector 64
        move.w  #37,PIT0                | Tom timer: 38 x 212 ticks
        move.w  #211,PIT1
        move.w  #101,JPIT1              | Jerry timer 1: 102 x 334 ticks
        move.w  #333,JPIT1+2
        move.w  #263,JPIT3              | Jerry timer 2: 264 x 150 ticks
        move.w  #149,JPIT3+2
        move.w  #0x000C,JINTCTRL        | Jerry: enable timers 1 and 2
        move.w  #0x0018,INT1            | Tom: timer, Jerry
        move.w  #0x2000,%sr
loop:
        addq.l  #1,MB_LOOPS
        move.l  MB_LOOPS,%d0
        and.w   #0x3FF,%d0
        bne.s   loop
        stop    #0x2000
        bra.s   loop

level2:
        movem.l %d0-%d1/%a0,-(%sp)
        move.w  RING_AT,%d1
        lea     RING,%a0
        move.l  MB_LOOPS,0(%a0,%d1.w)
        addq.w  #4,%d1
        and.w   #0x3FC,%d1
        move.w  %d1,RING_AT
        moveq   #0,%d0
        move.b  INT1_LATCH,%d0
        btst    #3,%d0
        beq.s   1f
        addq.l  #1,MB_TIMER
1:      btst    #4,%d0
        beq.s   4f
        addq.l  #1,MB_JERRY
        move.w  JINTCTRL,%d1            | Jerry's latched sources
        btst    #2,%d1
        beq.s   2f
        addq.l  #1,MB_JT1
2:      btst    #3,%d1
        beq.s   3f
        addq.l  #1,MB_JT2
3:      lsl.w   #8,%d1                  | clear them, keep the enables
        or.w    #0x000C,%d1
        move.w  %d1,JINTCTRL
4:      lsl.w   #8,%d0                  | clear Tom's latched bits
        or.w    #0x0018,%d0
        move.w  %d0,INT1
        movem.l (%sp)+,%d0-%d1/%a0
        rte
