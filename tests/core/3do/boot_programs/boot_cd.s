@ Boot program: the CD-ROM drive through the XBUS. Selects the drive, asks
@ for its identification (0x83) and copies the reply to 0x1100, enables the
@ drive's status interrupt, starts a read of one sector at MSF 00:02:16 (the
@ marker 0xC0DE at 0x1FFC follows the last command byte) and lets CLIO's
@ XBUS DMA move it to 0x2000. The FIQ of interrupt word 0 bit 2 copies the
@ read's status reply to 0x1110 and counts at 0x1200.
        .text
        .arm
        .global _start
_start:
        mov     r0, #0
        ldr     r1, =0xE51FF004         @ ldr pc, [pc, #-4]
        str     r1, [r0, #0x1C]
        ldr     r1, =fiq_handler
        str     r1, [r0, #0x20]
        ldr     r2, =0x03400000         @ CLIO
        str     r0, [r2, #0x500]        @ select slot 0
        str     r0, [r2, #0x540]        @ poll: no interrupt enables yet
        @ identification
        ldr     r5, =cmd_id
        bl      send
        mov     r3, #0x1100
1:      ldr     r1, [r2, #0x540]
        tst     r1, #0x10
        beq     2f
        ldr     r1, [r2, #0x580]
        strb    r1, [r3], #1
        b       1b
2:      mov     r1, #4
        str     r1, [r2, #0x044]        @ forget the interrupt of that reply
        mov     r1, #0x01
        str     r1, [r2, #0x540]        @ status-ready interrupt
        mov     r1, #4
        str     r1, [r2, #0x048]        @ enable word 0 bit 2
        @ read one sector
        ldr     r5, =cmd_read
        bl      send
        ldr     r1, =0xC0DE
        mov     r4, #0x1F00
        str     r1, [r4, #0xFC]
        @ XBUS DMA of 2048 bytes to 0x2000
        ldr     r4, =0x03300000
        mov     r1, #0x2000
        str     r1, [r4, #0x540]
        ldr     r1, =2044
        str     r1, [r4, #0x544]
        mov     r1, #0x200
        str     r1, [r2, #0x404]
        mov     r1, #0x800
        str     r1, [r2, #0x400]        @ DMA mode: the port window leaves the XBUS
        mov     r1, #0x100000
        str     r1, [r2, #0x304]        @ XBUS DMA enable
        ldr     r1, =0x600D600D
        str     r1, [r0, #0xFFC]
        msr     cpsr_c, #0x93           @ SVC, FIQ open
loop:   b       loop

@ Sends the seven command bytes at r5.
send:   mov     r6, #7
3:      ldrb    r1, [r5], #1
        str     r1, [r2, #0x580]
        subs    r6, r6, #1
        bne     3b
        mov     pc, lr

fiq_handler:
        ldr     r8, =0x03400000
        mov     r9, #4
        str     r9, [r8, #0x044]
        mov     r9, #0
        str     r9, [r8, #0x400]        @ the port window again
        ldr     r10, =0x1110
4:      ldr     r9, [r8, #0x540]
        tst     r9, #0x10
        beq     5f
        ldr     r9, [r8, #0x580]
        strb    r9, [r10], #1
        b       4b
5:      mov     r10, #0x1200
        ldr     r9, [r10]
        add     r9, r9, #1
        str     r9, [r10]
        subs    pc, lr, #4

        .ltorg
cmd_id:
        .byte   0x83, 0, 0, 0, 0, 0, 0
cmd_read:
        .byte   0x10, 0, 2, 16, 0, 0, 1
