@ A compare ladder.
    .text
    .arm
    cmp r0, #1
    beq 1f
    cmp r0, #2
    beq 2f
    mov r1, #0
    mov pc, lr
1:  mov r1, #10
    mov pc, lr
2:  mov r1, #20
    mov pc, lr
