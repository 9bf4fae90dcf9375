@ Straight line.
    .text
    .arm
    mov r0, #1
    add r0, r0, #2
    mov pc, lr
