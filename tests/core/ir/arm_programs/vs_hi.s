@ The same compare, used under hi: no bound for r0.
    .text
    .arm
    cmp r0, #3
    addhi pc, pc, r0, lsl #2
    mov pc, lr
