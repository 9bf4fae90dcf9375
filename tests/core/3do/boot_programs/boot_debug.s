@ Boot program: "HELLO\n" through MADAM's debug port, then matrix commands
@ 1 and 3 with their results read one command late. Results at 0x1000
@ (R0-R3 after command 1) and 0x1010 (R0-R2 after command 3).
        .text
        .arm
        .global _start
_start:
        ldr     r2, =0x03300000
        adr     r3, text
1:      ldrb    r1, [r3], #1
        cmp     r1, #0
        strne   r1, [r2]
        bne     1b
        @ M (16 words), V (4 words), N (2 words)
        adr     r3, matrix
        add     r4, r2, #0x600
        ldmia   r3!, {r5-r8}
        stmia   r4!, {r5-r8}
        ldmia   r3!, {r5-r8}
        stmia   r4!, {r5-r8}
        ldmia   r3!, {r5-r8}
        stmia   r4!, {r5-r8}
        ldmia   r3!, {r5-r8}
        stmia   r4!, {r5-r8}
        ldmia   r3!, {r5-r8}
        stmia   r4!, {r5-r8}            @ V at 0x640
        ldmia   r3!, {r5-r6}
        add     r4, r2, #0x680
        stmia   r4, {r5-r6}             @ N
        add     r9, r2, #0x700
        mov     r1, #1
        str     r1, [r9, #0xFC]         @ command 1
        mov     r1, #0
        str     r1, [r9, #0xFC]         @ command 0: results visible
        add     r4, r2, #0x660
        ldmia   r4, {r5-r8}
        mov     r0, #0x1000
        stmia   r0, {r5-r8}
        mov     r1, #3
        str     r1, [r9, #0xFC]
        mov     r1, #0
        str     r1, [r9, #0xFC]
        ldmia   r4, {r5-r7}
        add     r0, r0, #0x10
        stmia   r0, {r5-r7}
        ldr     r1, =0x600D600D
        mov     r0, #0x1000
        str     r1, [r0, #-4]
done:   b       done
text:   .asciz  "HELLO\n"
        .align  2
matrix: .word   0x10000, 0x8000, 0, 0
        .word   0, 0x20000, 0, 0
        .word   0x10000, 0, 0x10000, 0
        .word   0, 0, 0, 0x30000
        .word   0x20000, 0x10000, 0x40000, 0x10000
        .word   0x00000006, 0x00000000
        .ltorg
