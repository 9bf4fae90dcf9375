@ Boot program: timer 1 and line-5 interrupts and the controller port, all
@ through the FIQ. Counters at 0x1000 (timer), 0x1004 (line), 0x1008
@ (controller port); the port stream goes to 0x3000.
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
        str     r0, [r2, #0x220]        @ slack 0: a timer step every 32 cycles
        mov     r1, #63
        str     r1, [r2, #0x108]        @ timer 1 counter
        str     r1, [r2, #0x10C]        @ timer 1 reload
        mov     r1, #0x30
        str     r1, [r2, #0x200]        @ timer 1: enable, reload
        mov     r1, #5
        str     r1, [r2, #0x008]        @ line-5 interrupt
        ldr     r1, =0x401
        str     r1, [r2, #0x048]        @ enable timer 1 and line 5
        mov     r1, #1
        str     r1, [r2, #0x068]        @ enable the controller port
        ldr     r3, =0x03300000         @ MADAM: one transfer of 8 bytes
        mov     r1, #0x3000
        str     r1, [r3, #0x570]
        mov     r1, #8
        str     r1, [r3, #0x574]
        mov     r1, #0x8000
        str     r1, [r3, #0x008]
        ldr     r1, =0x600D600D
        str     r1, [r0, #0xFFC]
        msr     cpsr_c, #0x93           @ SVC, FIQ open
loop:   b       loop

fiq_handler:
        ldr     r8, =0x03400000
        ldr     r9, [r8, #0x40]
        ldr     r10, =0x401
        and     r9, r9, r10
        str     r9, [r8, #0x44]
        mov     r10, #0x1000
        tst     r9, #0x400
        ldrne   r11, [r10]
        addne   r11, r11, #1
        strne   r11, [r10]
        tst     r9, #1
        ldrne   r11, [r10, #4]
        addne   r11, r11, #1
        strne   r11, [r10, #4]
        ldr     r9, [r8, #0x60]
        tst     r9, #1
        beq     1f
        mov     r9, #1
        str     r9, [r8, #0x64]
        ldr     r11, [r10, #8]
        add     r11, r11, #1
        str     r11, [r10, #8]
1:      subs    pc, lr, #4
        .ltorg
