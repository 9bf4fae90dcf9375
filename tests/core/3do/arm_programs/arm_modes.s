@ Mode switches through MSR. Gives every banked mode its own SP and LR (FIQ
@ also R8-R12), then walks the modes again and writes what each one sees to
@ the list at 0x20000 (R7 walks it), enters user mode through MOVS PC,LR and
@ checks there that a status write cannot leave user mode.
        .include "arm_vectors.inc"

        .macro  enter mode
        mov     r0, #(0xC0 | \mode)
        msr     cpsr, r0
        .endm

        .macro  record mode
        enter   \mode
        mrs     r0, cpsr
        stmia   r7!, {r0, r8, r12, sp, lr}
        .endm

start:
        mov     r7, #0x20000
        mov     r8, #0x800
        mov     r12, #0xC00
        mov     sp, #0x13000
        mov     lr, #0x13
        enter   0x12
        mov     sp, #0x12000
        mov     lr, #0x12
        enter   0x11
        mov     r8, #0x880
        mov     r12, #0xC40
        mov     sp, #0x11000
        mov     lr, #0x11
        enter   0x17
        mov     sp, #0x17000
        mov     lr, #0x17
        enter   0x1B
        mov     sp, #0x1B000
        mov     lr, #0x1B

        record  0x13
        record  0x11
        record  0x12
        record  0x11
        record  0x17
        record  0x1B

        @ user SP through the user-bank form of LDM, then into user mode
        enter   0x13
        adr     r1, user_sp
        ldmia   r1, {sp}^
        mov     r0, #0x80000010         @ N set in the user CPSR
        msr     spsr, r0
        mrs     r1, spsr
        str     r1, [r7], #4
        adr     lr, user
        movs    pc, lr

user:
        mrs     r0, cpsr
        str     r0, [r7], #4
        str     sp, [r7], #4
        mov     r0, #0xD3
        msr     cpsr, r0                @ ignored in user mode
        mrs     r0, cpsr
        str     r0, [r7], #4
        msr     cpsr_f, #0x60000000     @ flags only: Z and C
        mrs     r0, cpsr
        str     r0, [r7], #4
        swi     EXIT

user_sp:
        .word   0x10000
