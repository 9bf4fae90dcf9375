| Every RISC opcode once through risc.inc, for the encoding test against the
| C++ test assembler (jaguar_programs_test.cpp builds the same list).
        .include "risc.inc"
        .text
ops:
        radd    1, 2
        raddc   3, 4
        raddq   32, 5
        raddqt  7, 6
        rsub    8, 9
        rsubc   10, 11
        rsubq   1, 12
        rsubqt  31, 13
        rneg    14
        rand    15, 16
        ror_    17, 18
        rxor    19, 20
        rnot    21
        rbtst   31, 22
        rbset   0, 23
        rbclr   5, 24
        rmult   25, 26
        rimult  27, 28
        rimultn 29, 30
        rresmac 31
        rimacn  0, 1
        rdiv    2, 3
        rabs    4
        rsh     5, 6
        rshlq   1, 7
        rshrq   32, 8
        rsha    9, 10
        rsharq  16, 11
        rror    12, 13
        rrorq   3, 14
        rcmp    15, 16
        rcmpq   -16, 17
        rsat8   18
        rsat16  19
        rmove   20, 21
        rmoveq  31, 22
        rmoveta 23, 24
        rmovefa 25, 26
        rmovei  0x12345678, 27
        rloadb  28, 29
        rloadw  30, 31
        rload   0, 1
        rloadp  2, 3
        rload14n 128, 4
        rload15n 4, 5
        rstoreb 6, 7
        rstorew 8, 9
        rstore  10, 11
        rstorep 12, 13
        rstore14n 14, 8
        rstore15n 15, 124
        rmovepc 16
        rjump   CC_EQ, 17
back:   rjr     CC_NE, fwd
        rjr     CC_T, back
        rmmult  18, 19
        rmtoi   20, 21
        rnormi  22, 23
fwd:    rnop
        rload14r 24, 25
        rload15r 26, 27
        rstore14r 28, 29
        rstore15r 30, 31
        rsat24  1
        rpack   2
        runpack 3
        rsubqmod 4, 5
        rsat16s 6
        rsat32s 7
        rmirror 8
        rdspnop
        raddqmod 9, 10
