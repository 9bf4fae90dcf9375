@ SWI handler and undefined-instruction handler called from user mode.
@ SWI 1: R0 = R0 + R1; SWI 2: R0 = R0 * R1; SWI 3: R0 = the caller's CPSR.
@ Undefined instructions (the coprocessor space among them) count in R6.
@ Results go to the list at 0x20000.
        .equ    HAVE_SWI, 1
        .equ    HAVE_UNDEF, 1
        .include "arm_vectors.inc"

swi_handler:
        stmfd   sp!, {r2, r3, lr}
        ldr     r2, [lr, #-4]
        bic     r2, r2, #0xFF000000
        cmp     r2, #1
        addeq   r0, r0, r1
        cmp     r2, #2
        muleq   r3, r0, r1
        moveq   r0, r3
        cmp     r2, #3
        mrseq   r0, spsr
        ldmfd   sp!, {r2, r3, pc}^

undef_handler:
        add     r6, r6, #1
        movs    pc, lr

start:
        mov     sp, #0x40000
        mov     r7, #0x20000
        mov     r6, #0
        mov     r0, #0x10
        msr     cpsr, r0
        mov     sp, #0x30000
        mov     r0, #5
        mov     r1, #7
        swi     1
        str     r0, [r7], #4
        swi     2
        str     r0, [r7], #4
        msr     cpsr_f, #0x20000000
        swi     3
        str     r0, [r7], #4
        mcr     p15, 0, r0, c1, c0, 0
        cdp     p1, 0, c0, c0, c0
        .word   0xE6000010              @ register-offset transfer with bit 4 set
        str     r6, [r7], #4
        mrs     r0, cpsr
        str     r0, [r7], #4
        str     sp, [r7], #4
        swi     EXIT
