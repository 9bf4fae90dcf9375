@ Boot program: loads a DSP program (the word count at 0x3FFC, the words at
@ 0x4000, put there by the test) through CLIO's program window, points DSP
@ output channel 0 at a 256-byte buffer at 0x8000 that reloads onto itself,
@ and starts the DSP.
        .text
        .arm
        .global _start
_start:
        ldr     r2, =0x03400000         @ CLIO
        mov     r0, #0x4000
        ldr     r1, [r0, #-4]           @ word count
        add     r3, r2, #0x2000         @ single program words
1:      subs    r1, r1, #1
        ldrge   r4, [r0], #4
        strge   r4, [r3], #4
        bgt     1b
        ldr     r5, =0x03300500         @ MADAM output group 0
        mov     r1, #0x8000
        mov     r4, #252
        str     r1, [r5, #0]
        str     r4, [r5, #4]
        str     r1, [r5, #8]
        str     r4, [r5, #12]
        mov     r1, #0x10000
        str     r1, [r2, #0x304]        @ enable output channel 0
        add     r3, r2, #0x1700
        mov     r1, #1
        str     r1, [r3, #0xFC]         @ 0x17FC: run
        str     r1, [r3, #0xE4]         @ 0x17E4: restart
        ldr     r1, =0x600D600D
        mov     r0, #0x1000
        str     r1, [r0, #-4]
done:   b       done
        .ltorg
