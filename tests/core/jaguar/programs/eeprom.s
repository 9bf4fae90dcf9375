| EEPROM: reads words 0-3 of the serial EEPROM into the mailbox, then
| enables writing (EWEN) and writes 0xA500 + 0x1111 * n into word n, all
| bit-banged through Jerry's pins: a CS pulse at 0xF15001, one data bit per
| byte write to 0xF14801, one data-out bit per byte read of 0xF14001.
        .include "jaguar.inc"
        .equ    EE_CS,      0xF15001
        .equ    EE_DI,      0xF14801
        .equ    EE_DO,      0xF14001
        .equ    MB_EE,      0x1300      | 4 words read, then "DONE"
        .text
start:
        move.w  #0x2700,%sr
        move.l  %sp,MB_SP
        move.l  #0x45455052,MB_MARK     | "EEPR"
        lea     MB_EE,%a0
        moveq   #0,%d4
1:      move.l  #(1<<8)+(2<<6),%d0      | READ n
        or.l    %d4,%d0
        bsr     command
        bsr     read16
        move.w  %d3,(%a0)+
        addq.w  #1,%d4
        cmp.w   #4,%d4
        bne.s   1b
        move.l  #(1<<8)+0x30,%d0        | EWEN
        bsr     command
        moveq   #0,%d4
        move.l  #0xA500,%d5
2:      move.l  #(1<<8)+(1<<6),%d0      | WRITE n
        or.l    %d4,%d0
        bsr     command
        move.l  %d5,%d0
        moveq   #16,%d1
        bsr     sendbits
        tst.b   EE_CS                   | end of the command: the write starts
        add.l   #0x1111,%d5
        addq.w  #1,%d4
        cmp.w   #4,%d4
        bne.s   2b
        tst.b   EE_CS
        move.l  #0x444F4E45,(%a0)       | "DONE"
loop:
        addq.l  #1,MB_LOOPS
        bra.s   loop

| A CS pulse, then the start bit, opcode and address (9 bits of d0).
command:
        tst.b   EE_CS
        moveq   #9,%d1
| The low d1 bits of d0 to DI, the highest first.
sendbits:
        subq.w  #1,%d1
3:      move.l  %d0,%d2
        lsr.l   %d1,%d2
        and.b   #1,%d2
        move.b  %d2,EE_DI
        dbra    %d1,3b
        rts

| 16 bits from DO into d3.
read16:
        moveq   #0,%d3
        moveq   #15,%d1
4:      move.b  EE_DO,%d2
        and.w   #1,%d2
        add.w   %d3,%d3
        or.w    %d2,%d3
        dbra    %d1,4b
        rts
