@ CRC-32 (reflected, polynomial 0xEDB88320) of R1 bytes at R0, twice:
@ bit by bit into R8, and through a 256-word table built at 0x30000 into R9.
        .include "arm_vectors.inc"

start:
        mov     r10, r0                 @ keep the buffer
        mov     r11, r1
        ldr     r3, =0xEDB88320

        @ bitwise
        mvn     r2, #0
        movs    r1, r11
        beq     1f
2:      ldrb    r4, [r0], #1
        eor     r2, r2, r4
        mov     r5, #8
3:      movs    r2, r2, lsr #1          @ the bit shifted out lands in C
        eorcs   r2, r2, r3
        subs    r5, r5, #1
        bne     3b
        subs    r1, r1, #1
        bne     2b
1:      mvn     r8, r2

        @ table
        mov     r7, #0x30000
        mov     r4, #0
4:      mov     r2, r4
        mov     r5, #8
5:      movs    r2, r2, lsr #1
        eorcs   r2, r2, r3
        subs    r5, r5, #1
        bne     5b
        str     r2, [r7, r4, lsl #2]
        add     r4, r4, #1
        cmp     r4, #256
        blt     4b

        mvn     r2, #0
        mov     r0, r10
        movs    r1, r11
        beq     7f
6:      ldrb    r4, [r0], #1
        eor     r4, r4, r2
        and     r4, r4, #0xFF
        ldr     r4, [r7, r4, lsl #2]
        eor     r2, r4, r2, lsr #8
        subs    r1, r1, #1
        bne     6b
7:      mvn     r9, r2
        swi     EXIT
        .ltorg
