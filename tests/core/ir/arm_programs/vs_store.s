@ A store never defines a register; the load stays a load.
    .text
    .arm
    str r1, [r2]
    ldr r0, [r2]
    mov pc, lr
