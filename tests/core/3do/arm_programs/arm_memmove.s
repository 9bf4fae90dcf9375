@ memmove(R0 = destination, R1 = source, R2 = byte count) with eight-register
@ LDM/STM blocks when both addresses are word aligned; copies backwards
@ (LDMDB/STMDB) when the destination overlaps the source from above.
        .include "arm_vectors.inc"

start:
        mov     sp, #0x40000
        stmfd   sp!, {r0-r2}
        subs    r3, r0, r1              @ destination - source
        cmp     r3, r2
        bcc     backward                @ 0 < dst - src < count (unsigned): overlap from above

forward:
        orr     r3, r0, r1
        tst     r3, #3
        bne     fbytes
1:      subs    r2, r2, #32
        ldmgeia r1!, {r3-r10}
        stmgeia r0!, {r3-r10}
        bgt     1b
        beq     done
        add     r2, r2, #32
2:      subs    r2, r2, #4
        ldrge   r3, [r1], #4
        strge   r3, [r0], #4
        bgt     2b
        beq     done
        add     r2, r2, #4
fbytes: subs    r2, r2, #1
        ldrgeb  r3, [r1], #1
        strgeb  r3, [r0], #1
        bgt     fbytes
        b       done

backward:
        add     r0, r0, r2
        add     r1, r1, r2
        orr     r3, r0, r1
        tst     r3, #3
        bne     bbytes
3:      subs    r2, r2, #32
        ldmgedb r1!, {r3-r10}
        stmgedb r0!, {r3-r10}
        bgt     3b
        beq     done
        add     r2, r2, #32
4:      subs    r2, r2, #4
        ldrge   r3, [r1, #-4]!
        strge   r3, [r0, #-4]!
        bgt     4b
        beq     done
        add     r2, r2, #4
bbytes: subs    r2, r2, #1
        ldrgeb  r3, [r1, #-1]!
        strgeb  r3, [r0, #-1]!
        bgt     bbytes

done:   ldmfd   sp!, {r0-r2}
        swi     EXIT
