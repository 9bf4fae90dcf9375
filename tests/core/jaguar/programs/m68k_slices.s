| A 68000 program for the core's slice test (cpu_68k_slices_test.cpp), run
| from RAM at 0x4000 on the test's own bus, not on the Jaguar. It takes every
| kind of exception, interrupts through the owner's line and timer, STOPs,
| rewrites its own code, runs code across a bank switch and on a page that
| is mapped and unmapped under it, and loops for ever.
        .equ    BANK,   0xFF0000        | write: page 1 shows bank n
        .equ    LINE,   0xFF0002        | write: the interrupt line's level
        .equ    COUNT,  0xFF0004        | read: a counter that steps per read
        .equ    PAGE2,  0xFF0006        | write: 1 maps page 2, 0 leaves it to the bus
        .equ    TIMER,  0xFF0008        | write: the line rises to 2 in n clocks
        .equ    VARS,   0x3000
        .text
start:
        move.l  #trap0,0x80
        move.l  #skip2,0x10             | illegal
        move.l  #skip2,0x28             | line A
        move.l  #skip2,0x2C             | line F
        move.l  #count5,0x14            | divide by zero
        move.l  #count5,0x18            | CHK
        move.l  #count5,0x1C            | TRAPV
        move.l  #priv,0x20
        move.l  #level2,0x68
        move.l  #level4,0x70
        moveq   #0,%d7
pass:
        move.l  %d7,%d0                 | arithmetic
        mulu    #13,%d0
        addq.l  #1,%d0
        divu    #7,%d0
        lea     VARS+0x40,%a0
        move.l  %d0,(%a0)+
        movem.l %d0-%d3,-(%sp)
        movem.l (%sp)+,%d0-%d3
        add.l   (%a0),%d1
        lsl.l   #3,%d1
        ror.w   %d7,%d1
        bsr     sub1

        trap    #0                      | exceptions
        .word   0x4AFC
        .word   0xA123
        .word   0xF456
        moveq   #0,%d2
        divu    %d2,%d1
        move.w  #100,%d3
        chk     #10,%d3
        move    #2,%ccr
        trapv

        move.w  %d7,%d0                 | ADDQ.L #(pass & 7),D0 written
        and.w   #7,%d0                  | over the NOP below
        lsl.w   #8,%d0
        add.w   %d0,%d0
        or.w    #0x5080,%d0
        move.w  %d0,smc1
smc1:   nop

        move.w  #0,BANK                 | a routine in each bank
        lea     bank0(%pc),%a0
        lea     0x10010,%a1
        moveq   #9,%d0
1:      move.w  (%a0)+,(%a1)+
        dbra    %d0,1b
        move.w  #1,BANK
        lea     bank1(%pc),%a0
        lea     0x10018,%a1
        moveq   #5,%d0
2:      move.w  (%a0)+,(%a1)+
        dbra    %d0,2b
        move.w  #0,BANK
        jsr     0x10010                 | switches banks under its own feet

        lea     page2(%pc),%a0          | a routine on the bus's page 2
        lea     0x20000,%a1
        moveq   #5,%d0
3:      move.w  (%a0)+,(%a1)+
        dbra    %d0,3b
        move.w  #1,PAGE2
        jsr     0x20000                 | unmaps its page as it runs

        lea     page3(%pc),%a0          | a routine on the read-only page,
        lea     0x30000,%a1             | written through the bus
        moveq   #5,%d0
4:      move.w  (%a0)+,(%a1)+
        dbra    %d0,4b
        jsr     0x30000                 | rewrites its next instruction

        move.w  #0x2700,%sr             | the line, masked until SR drops
        move.w  #2,LINE
        addq.l  #1,%d3
        move.w  #0x2100,%sr
        addq.l  #1,%d3
        move.w  #0x2700,%sr
        move.w  #4,LINE
        andi.w  #0xF8FF,%sr
        nop

        move.w  #200,TIMER              | STOP until the timer's interrupt
        stop    #0x2000
        move.w  #150,TIMER              | and while a loop runs
        moveq   #50,%d0
5:      addq.l  #1,%d1
        dbra    %d0,5b

        andi.w  #0xDFFF,%sr             | user mode; the privilege violation
        move.w  #0x2700,%sr             | returns to supervisor mode
        move.w  COUNT,%d0
        add.w   COUNT,%d0
        add.l   %d0,VARS+0x20
        addq.l  #1,%d7
        bra     pass

sub1:   addq.l  #1,%d5
        tst.b   (%a0)
        add.l   (0,%a0,%d1.w),%d2
        rts

level2: move.w  #0,LINE
        addq.l  #1,VARS+4
        rte
level4: move.w  #0,LINE
        addq.l  #1,VARS+8
        rte
trap0:  addq.l  #1,VARS+12
        rte
skip2:  addq.l  #2,2(%sp)
        rte
count5: addq.l  #1,VARS+16
        rte
priv:   or.w    #0x2000,(%sp)
        addq.l  #4,2(%sp)
        rte

| At 0x10010 in bank 0: switch to bank 1, whose 0x10018 runs on.
bank0:  .word   0x33FC,0x0001,0x00FF,0x0000     | move.w #1,BANK
        .word   0x5286                          | addq.l #1,d6 (not reached)
        .word   0x4E75,0x4E71,0x4E71,0x4E71     | rts, nops
        .word   0x4E75                          | 0x10022: rts
| At 0x10018 in bank 1: count, switch back; bank 0 returns.
bank1:  .word   0x5686                          | addq.l #3,d6
        .word   0x33FC,0x0000,0x00FF,0x0000     | move.w #0,BANK
        .word   0x4E75
| At 0x20000: unmap the page; the rest comes from the bus.
page2:  .word   0x33FC,0x0000,0x00FF,0x0006     | move.w #0,PAGE2
        .word   0x5284                          | addq.l #1,d4
        .word   0x4E75
| At 0x30000: write ADDQ.L #2,D5 over the NOP that follows.
page3:  .word   0x33FC,0x5485,0x0003,0x0008     | move.w #0x5485,0x30008
        .word   0x4E71                          | nop, rewritten
        .word   0x4E75
