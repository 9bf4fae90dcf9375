@ Boot program: the CEL engine draws a list of cels into a frame buffer that
@ a display list shows. Lays out a gradient frame buffer at 0x200000, a
@ 32 x 32 16-bit texture at 0x40000, three control blocks at 0x1000 and the
@ display list at 0x2F0000, writes MADAM 0x580 and the engine's registers,
@ then forever: starts the engine, polls its state word (0x03300028) until
@ Idle and counts. Results at 0x0F00: iterations, the state read by the
@ first poll after each start ORed together, the most polls of one run;
@ 0x600D600D at 0x0F0C once the layout is done.
        .text
        .arm
        .global _start
_start:
        @ Run from the BIOS alias, which stays put when CLIO switches the window.
        ldr     pc, =(main + 0x03000000)
main:
        @ Frame buffer: 120 line pairs of 320 words, both lines of a pair alike;
        @ red rises every 16 pixels, green every 8 lines, blue fixed.
        ldr     r0, =0x200000
        mov     r1, #0                  @ line pair
fb_pair:
        mov     r2, #0                  @ block of 16 pixels
fb_block:
        mov     r3, r2, lsl #10
        mov     r4, r1, lsr #2
        orr     r3, r3, r4, lsl #5
        orr     r3, r3, #12
        orr     r3, r3, r3, lsl #16
        mov     r4, r3
        mov     r5, r3
        mov     r6, r3
        mov     r7, r3
        mov     r8, r3
        mov     r10, r3
        mov     r11, r3
        stmia   r0!, {r3-r8, r10, r11}
        stmia   r0!, {r3-r8, r10, r11}
        add     r2, r2, #1
        cmp     r2, #20
        blt     fb_block
        add     r1, r1, #1
        cmp     r1, #120
        blt     fb_pair

        @ Texture: texel (u, v) = u << 10 | v << 5 | ((u ^ v) & 31 | 1), two a word.
        ldr     r0, =0x40000
        mov     r1, #0                  @ v
tex_row:
        mov     r2, #0                  @ u, even
tex_pair:
        mov     r3, r2, lsl #10
        orr     r3, r3, r1, lsl #5
        eor     r4, r2, r1
        and     r4, r4, #31
        orr     r4, r4, #1
        orr     r3, r3, r4
        add     r5, r2, #1
        mov     r6, r5, lsl #10
        orr     r6, r6, r1, lsl #5
        eor     r4, r5, r1
        and     r4, r4, #31
        orr     r4, r4, #1
        orr     r6, r6, r4
        orr     r3, r6, r3, lsl #16
        str     r3, [r0], #4
        add     r2, r2, #2
        cmp     r2, #32
        blt     tex_pair
        add     r1, r1, #1
        cmp     r1, #32
        blt     tex_row

        @ Control blocks and the display list, copied from the tables below.
        adr     r0, ccbs
        ldr     r1, =0x1000
        mov     r2, #(ccbs_end - ccbs) / 4
copy_ccb:
        ldr     r3, [r0], #4
        str     r3, [r1], #4
        subs    r2, r2, #1
        bne     copy_ccb
        adr     r0, vdl
        ldr     r1, =0x2F0000
        mov     r2, #(vdl_end - vdl) / 4
copy_vdl:
        ldr     r3, [r0], #4
        str     r3, [r1], #4
        subs    r2, r2, #1
        bne     copy_vdl

        @ MADAM: the display list's head, the engine's control (keep the
        @ colours' bit 0), read and write modulo 320, clip window 320 x 240,
        @ write and read base.
        ldr     r0, =0x03300000
        ldr     r1, =0x2F0000
        str     r1, [r0, #0x580]
        mov     r1, #0x20000000
        str     r1, [r0, #0x110]
        ldr     r1, =0x1414
        str     r1, [r0, #0x130]
        ldr     r1, =(319 | 239 << 16)
        str     r1, [r0, #0x134]
        mov     r1, #0x200000
        str     r1, [r0, #0x138]
        str     r1, [r0, #0x13C]

        ldr     r9, =0x0F00
        mov     r1, #0
        str     r1, [r9, #0]
        str     r1, [r9, #4]
        str     r1, [r9, #8]
        ldr     r1, =0x600D600D
        str     r1, [r9, #12]

loop:
        ldr     r1, =0x1000
        str     r1, [r0, #0x5A4]        @ first control block
        str     r1, [r0, #0x100]        @ start
        mov     r2, #0                  @ polls
poll:
        ldr     r3, [r0, #0x28]
        cmp     r2, #0
        ldreq   r4, [r9, #4]
        orreq   r4, r4, r3
        streq   r4, [r9, #4]            @ the first poll's state
        add     r2, r2, #1
        cmp     r3, #0
        bne     poll
        ldr     r4, [r9, #8]
        cmp     r2, r4
        strgt   r2, [r9, #8]
        ldr     r4, [r9, #0]
        add     r4, r4, #1
        str     r4, [r9, #0]
        b       loop
        .ltorg

        @ Control blocks: flags, next, source, PLUT, x, y, pixel step (12.20),
        @ row step (16.16), step delta (12.20), pixel modes, PRE0, PRE1.
        @ Flags: absolute pointers, both orientations, preamble in the block,
        @ load size, PRS and pixel modes; uncoded 16-bit 32 x 32 rows of 16 words.
        .equ    BASE, 0x3F660000
        .equ    LAST, 0x40000000
        .equ    PRE0, 6 | 0x10 | 31 << 6
        .equ    PRE1, 31 | 14 << 16
        .equ    PURE, 0x05000500
ccbs:
        @ Upright, scaled 2.0.
        .word   BASE, 0x1040, 0x40000, 0, 20 << 16, 30 << 16
        .word   0x200000, 0, 0, 0x20000, 0, 0, PURE, PRE0, PRE1, 0
        @ Turned 30 degrees.
        .word   BASE, 0x1080, 0x40000, 0, 200 << 16, 40 << 16
        .word   0xDDB40, 0x80000, 0xFFFF8000, 0xDDB4, 0, 0, PURE, PRE0, PRE1, 0
        @ Scaled 1.5, sheared, widening row by row (step delta), mirrored.
        .word   BASE | LAST, 0, 0x40000, 0, 150 << 16, 140 << 16
        .word   0xFFE80000, 0, 0x4000, 0x18000, 0xFFFFA000, 0x3000, PURE, PRE0, PRE1, 0
ccbs_end:

        @ Display list: 16 blank lines, then 240 lines of the frame buffer
        @ (modulo 320) with the colour tables reset to the ramp.
vdl:
        .word   16, 0, 0, 0x2F0010
        .word   0x002182F0, 0x200000, 0x200000, 0x2F0000, 0xFFFFFFFF
vdl_end:
