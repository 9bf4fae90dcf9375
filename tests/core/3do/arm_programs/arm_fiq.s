@ FIQ entry raised from outside. The main loop runs in user mode on R8-R12;
@ the FIQ handler works on its own banked R8-R12 and counts its calls at
@ 0x20000, then returns with SUBS PC,LR,#4.
        .equ    HAVE_FIQ, 1
        .include "arm_vectors.inc"

fiq_handler:
        add     r8, r8, #1
        mov     r9, #0xDE
        mov     r11, r8, lsl #4
        str     r8, [r10]
        subs    pc, lr, #4

start:
        mov     r0, #0xD1               @ FIQ mode, interrupts off
        msr     cpsr, r0
        mov     r8, #0
        mov     r10, #0x20000
        mov     r0, #0x10               @ user mode, F clear
        msr     cpsr, r0
        mov     r8, #0
        mov     r9, #0
        mov     r11, #0
1:      add     r8, r8, #1
        add     r9, r9, r8
        eor     r11, r11, r9, ror #3
        cmp     r8, #1000
        bne     1b
        swi     EXIT
