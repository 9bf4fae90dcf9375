| Copies every row of both joystick ports into the mailbox, over and over.
        .include "jaguar.inc"
        .text
start:
        move.l  %sp,MB_SP
        move.l  #0x50414453,MB_MARK     | "PADS"
loop:
        addq.l  #1,MB_LOOPS
        lea     MB_PADS,%a0
        lea     rowsel(%pc),%a1
        moveq   #3,%d1
row:
        move.w  (%a1)+,JOYSTICK         | select the row on both ports
        moveq   #0,%d2
        move.b  JOYSTICK,%d2            | keys: port 1 low nibble, port 2 high
        move.w  %d2,(%a0)+
        move.w  JOYBUTS,(%a0)+          | buttons: bits 0-1 port 1, 2-3 port 2
        dbra    %d1,row
        bra.s   loop
rowsel: .word   0x80EE,0x80DD,0x80BB,0x8077
