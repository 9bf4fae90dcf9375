@ Saved registers and arguments on the stack, read before and after the push.
    .text
    .arm
    ldr r1, [sp]
    stmfd sp!, {r4, lr}
    ldr r4, [sp, #12]
    add r0, r0, r4
    bl 1f
    ldmfd sp!, {r4, pc}
1:  mov pc, lr
