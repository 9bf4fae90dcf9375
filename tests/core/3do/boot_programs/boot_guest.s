@ Boot program: lays out a guest kernel in RAM (kernel block, item table,
@ task and folio nodes, a tag list naming the idle task), enters user mode
@ with R7 = R9 = the kernel block, creates the idle task through SWI 0x10000
@ and jumps into its loop.
@
@ The test writes before the first frame: 0x0F00 R7, 0x0F04 R9, and patch
@ pairs {address, value} at 0x0E00 ended by address 0xFFFFFFFF, applied after
@ the built-in layout. The program leaves the idle loop's address at 0x0FF8
@ and 0x600D600D at 0x0FFC; the loop counts at 0x1000.
        .text
        .arm
        .global _start
_start:
        ldr     r0, =layout
        bl      apply
        mov     r0, #0x0E00
        bl      apply
        @ SWI vector: ldr pc, [pc, #-4] at 0x08, the handler at 0x0C
        mov     r0, #0
        ldr     r1, =0xE51FF004
        str     r1, [r0, #0x08]
        ldr     r1, =swi_handler
        str     r1, [r0, #0x0C]
        ldr     r1, =idle
        str     r1, [r0, #0xFF8]
        ldr     r1, =0x600D600D
        str     r1, [r0, #0xFFC]
        mov     r2, #0x1000
        mov     r3, #0x0F00
        ldr     r7, [r3]
        ldr     r9, [r3, #4]
        msr     cpsr_c, #0x10           @ user mode
        mov     r0, #0x100
        orr     r0, r0, #0x05
        ldr     r1, =0x18000
        swi     0x10000
idle:   ldr     r3, [r2]
        add     r3, r3, #1
        str     r3, [r2]
        b       idle

swi_handler:
        movs    pc, lr

@ Stores the {address, value} pairs at r0 until the address 0xFFFFFFFF.
apply:  ldmia   r0!, {r4, r5}
        cmn     r4, #1
        strne   r5, [r4]
        bne     apply
        mov     pc, lr

        .ltorg
layout:
        @ kernel block 0x10000: current task, item table, slot count
        .word   0x10098, 0x11000
        .word   0x100AC, 0x12000
        .word   0x100B0, 8
        @ item table: block 0
        .word   0x12000, 0x13000
        @ block 0: entries 1, 2 folios, 6 Parent, 7 Child
        .word   0x13008, 0x15000
        .word   0x13010, 0x16000
        .word   0x13030, 0x17000
        .word   0x13038, 0x11000
        @ Child task 0x11000: name, item 0x10007, parent 0x17000
        .word   0x11010, 0x18210
        .word   0x11018, 0x10007
        .word   0x11024, 0x17000
        @ Parent task 0x17000: name, item 6, no parent
        .word   0x17010, 0x18200
        .word   0x17018, 6
        .word   0x17024, 0
        @ folio 1 at 0x15000: item 1, tables of 3 and 1 entries
        .word   0x15018, 1
        .word   0x15028, 0x00030100
        .word   0x14FFC, 0x20100
        .word   0x14FF8, 0
        .word   0x14FF4, 0x20202
        .word   0x14FF0, 0x20300
        @ folio 2 at 0x16000: item 2, tables of 0 and 2 entries
        .word   0x16018, 2
        .word   0x16028, 0x00000200
        .word   0x15FFC, 0x20400
        .word   0x15FF8, 0x20500
        @ tag list 0x18000: name, a link, the start address, end
        .word   0x18000, 1
        .word   0x18004, 0x18100
        .word   0x18008, 0xFE
        .word   0x1800C, 0x18040
        .word   0x18040, 10
        .word   0x18044, idle
        .word   0x18048, 0
        @ names
        .word   0x18100, 0x49646C65     @ "Idle"
        .word   0x18104, 0x5461736B     @ "Task"
        .word   0x18200, 0x50617265     @ "Pare"
        .word   0x18204, 0x6E740000     @ "nt"
        .word   0x18210, 0x4368696C     @ "Chil"
        .word   0x18214, 0x64000000     @ "d"
        .word   0xFFFFFFFF, 0

        .org    0x800
rom_text:
        .asciz  "ROMTEXT"
