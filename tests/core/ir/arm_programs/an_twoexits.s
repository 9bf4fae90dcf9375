@ A loop left from two places.
    .text
    .arm
1:  ldr r1, [r0], #4
    cmp r1, #0
    beq 2f
    cmp r1, r2
    beq 3f
    b 1b
2:  mov r0, #0
    mov pc, lr
3:  mov r0, #1
    mov pc, lr
