@ Boot program: RAM words and bytes, a block transfer across a region edge,
@ the NVRAM window, the ROM switch and unmapped reads. Results go to the
@ table at 0x1000; 0x600D600D at 0x0FFC marks the end.
        .text
        .arm
        .global _start
_start:
        @ Run from the BIOS alias, which stays put when CLIO switches the window.
        ldr     pc, =(main + 0x03000000)
main:
        mov     r0, #0x1000
        @ RAM word and bytes
        ldr     r1, =0x11223344
        mov     r2, #0x2000
        str     r1, [r2]
        ldrb    r3, [r2]
        str     r3, [r0, #0]            @ 0x11
        ldrb    r3, [r2, #3]
        str     r3, [r0, #4]            @ 0x44
        mov     r3, #0xAB
        strb    r3, [r2, #1]
        ldr     r3, [r2]
        str     r3, [r0, #8]            @ 0x11AB3344
        @ STM/LDM across 0x00100000
        ldr     r4, =0x000FFFF8
        ldr     r5, =0xA1A2A3A4
        ldr     r6, =0xB1B2B3B4
        ldr     r7, =0xC1C2C3C4
        ldr     r8, =0xD1D2D3D4
        stmia   r4, {r5-r8}
        ldmia   r4, {r9-r12}
        add     r1, r0, #12
        stmia   r1, {r9-r12}            @ 0x100C-0x1018
        @ NVRAM window
        ldr     r4, =0x03140000
        ldr     r5, [r4]
        str     r5, [r0, #28]           @ preset byte 0: 1
        mov     r5, #0x5C
        str     r5, [r4, #0x100]        @ NVRAM byte 0x40
        ldrb    r6, [r4, #0x100]
        str     r6, [r0, #32]           @ 0x5C
        @ ROM switch: the window shows the font ROM, the alias the BIOS
        ldr     r4, =0x03400084
        mov     r5, #4
        str     r5, [r4]
        ldr     r6, =0x03000000
        ldr     r7, [r6]
        str     r7, [r0, #36]           @ font ROM word 0
        ldr     r6, =0x06000000
        ldr     r7, [r6]
        str     r7, [r0, #40]           @ BIOS word 0
        mov     r5, #0
        str     r5, [r4]
        ldr     r6, =0x03000000
        ldr     r7, [r6]
        str     r7, [r0, #44]           @ BIOS word 0 again
        @ Unmapped
        ldr     r6, =0x05000000
        ldr     r7, [r6]
        str     r7, [r0, #48]           @ 0xBADACCE5
        ldr     r6, =0x03300000
        ldrb    r7, [r6]
        str     r7, [r0, #52]           @ 0
        @ Done
        ldr     r1, =0x600D600D
        str     r1, [r0, #-4]
done:   b       done
        .ltorg
