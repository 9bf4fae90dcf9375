@ Each add doubles the expression of r0.
    .text
    .arm
    .rept 64
    add r0, r0, r0
    .endr
    mov pc, lr
