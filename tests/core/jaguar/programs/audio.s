| Audio: the DSP plays its waveform table's sine row (dsp_sine.inc); the
| 68000 only counts.
        .include "jaguar.inc"
        .include "risc.inc"
        .include "dsp_sine.inc"
        .text
start:
        move.w  #0x2700,%sr
        move.l  %sp,MB_SP
        move.l  #0x41554449,MB_MARK     | "AUDI"
        dsp_sine_start
loop:
        addq.l  #1,MB_LOOPS
        bra.s   loop

        dsp_sine_code
