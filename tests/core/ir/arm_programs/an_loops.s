@ Nested counted loops.
    .text
    .arm
    mov r2, #0
    mov r0, #4
1:  mov r1, #3
2:  add r2, r2, #1
    subs r1, r1, #1
    bne 2b
    subs r0, r0, #1
    bne 1b
    mov pc, lr
