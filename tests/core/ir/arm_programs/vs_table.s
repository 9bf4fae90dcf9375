@ A bounded jump table: cmp then addls pc.
    .text
    .arm
    cmp r0, #3
    addls pc, pc, r0, lsl #2
    b out
    b case0
    b case1
    b case2
    b case3
case0:
    mov r1, #0
    b out
case1:
    mov r1, #1
    b out
case2:
    mov r1, #2
    b out
case3:
    mov r1, #3
out:
    mov pc, lr
