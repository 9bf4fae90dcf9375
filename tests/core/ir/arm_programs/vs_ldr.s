@ A table of addresses read from memory: the targets are loads.
    .text
    .arm
    cmp r0, #3
    ldrls pc, [pc, r0, lsl #2]
    mov pc, lr
    .word 0x100, 0x200, 0x300, 0x400
