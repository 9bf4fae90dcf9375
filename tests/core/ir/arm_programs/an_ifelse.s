@ if/else on r0.
    .text
    .arm
    cmp r0, #0
    beq 1f
    mov r1, #1
    b 2f
1:  mov r1, #2
2:  mov pc, lr
