@ Two ways into one cycle.
    .text
    .arm
    cmp r0, #0
    beq 2f
1:  add r1, r1, #1
2:  add r2, r2, #1
    cmp r2, r3
    bne 1b
    mov pc, lr
