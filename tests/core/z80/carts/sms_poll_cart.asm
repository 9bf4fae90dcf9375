; Test program for the Master System machine's timing: a 16 KB image without
; a header (mapper kind 0). Mode 4, 192 lines, display on, the frame and the
; line interrupt (R10 = 2) enabled. The main loop reads the V counter, the
; status and the pads all the time and latches the H counter through port
; 3Fh, keeping a running sum of what it read; every 64 passes it changes R10
; and turns the line interrupt off and on again. The interrupt handler reads
; the status and the V counter and one time in 16 returns without EI (the
; line stays asserted with interrupts disabled until the main loop's next EI). The Pause NMI reads the
; H counter latch.
;
; RAM:
;   C000h running sum of port reads (16 bit)   C002h interrupts (16 bit)
;   C004h last status in the handler           C005h last V counter there
;   C006h Pause NMIs                           C007h main-loop passes
;   C008h last H counter latch seen by the NMI

SUM      equ 0c000h
IRQS     equ 0c002h
LASTST   equ 0c004h
LASTV    equ 0c005h
PAUSES   equ 0c006h
PASSES   equ 0c007h
LASTH    equ 0c008h

VDPCTRL  equ 0bfh

        org 0000h
        di
        im 1
        ld sp,0dff0h
        jp start

        ds 0038h - $, 0
        jp irq

        ds 0066h - $, 0
        push af
        in a,(7fh)
        ld (LASTH),a
        ld a,(PAUSES)
        inc a
        ld (PAUSES),a
        pop af
        retn

start:  ld hl,0c000h
        ld de,0c001h
        ld bc,00ffh
        ld (hl),0
        ldir
        in a,(VDPCTRL)
        ld hl,vdpregs
        ld b,11
        ld c,0
reglp:  ld a,(hl)
        out (VDPCTRL),a
        ld a,c
        or 80h
        out (VDPCTRL),a
        inc hl
        inc c
        djnz reglp
        ei

main:   ld hl,(SUM)
        in a,(7eh)                  ; V counter
        ld e,a
        ld d,0
        add hl,de
        in a,(0dch)                 ; pad port A
        ld e,a
        add hl,de
        ld a,0f5h                   ; TH lines high: latch H
        out (3fh),a
        in a,(7fh)                  ; H counter latch
        ld e,a
        add hl,de
        ld a,055h                   ; TH lines low again
        out (3fh),a
        ld (SUM),hl
        ld a,(PASSES)
        inc a
        ld (PASSES),a
        and 3fh
        jr nz,main
        ; every 64 passes: a new line-counter reload and IE1 off and on
        ld a,(PASSES)
        rrca
        rrca
        and 07h
        out (VDPCTRL),a
        ld a,8ah
        out (VDPCTRL),a
        ld a,06h                    ; R0: mode 4, IE1 off
        out (VDPCTRL),a
        ld a,80h
        out (VDPCTRL),a
        in a,(VDPCTRL)              ; a status read with the line off
        ld a,16h                    ; R0: mode 4, IE1 on
        out (VDPCTRL),a
        ld a,80h
        out (VDPCTRL),a
        ei                          ; back on after a handler that left them off
        jr main

irq:    push af
        push hl
        in a,(VDPCTRL)
        ld (LASTST),a
        in a,(7eh)
        ld (LASTV),a
        ld hl,(IRQS)
        inc hl
        ld (IRQS),hl
        ld a,l
        and 0fh
        jr z,noei                   ; one in 16: leave interrupts off
        pop hl
        pop af
        ei
        ret
noei:   pop hl
        pop af
        ret

vdpregs:
        db 16h                      ; R0: mode 4, line interrupt enabled
        db 0e0h                     ; R1: display on, frame interrupt
        db 0ffh, 0ffh, 0ffh, 0ffh   ; R2-R5
        db 0fbh                     ; R6
        db 00h, 00h, 00h            ; R7-R9
        db 02h                      ; R10: a line interrupt every third line

        ds 4000h - $, 0
