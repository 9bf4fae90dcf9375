; Test program for the ColecoVision machine's timing (16 KB, AA 55 header,
; run through the BIOS stand-in). Graphics I with the display and the frame
; interrupt on. The main loop rewrites the sound chip all the time (tone
; periods, volumes, noise), moves a sprite, reads VRAM back, reads the
; controllers, turns the frame interrupt off and on again (an NMI at once
; when the frame flag is set) and now and then waits in HALT for the NMI.
; The NMI handler reads the status only every other time, so the flag is
; often still set when the main loop enables the interrupt again.
;
; RAM (7000h, machine RAM offset 0):
;   7000h NMI count (16 bit)   7002h main-loop passes (16 bit)
;   7004h sum of what the loop read back (16 bit)

NMICOUNT equ 7000h
PASSES   equ 7002h
SUM      equ 7004h

VDPDATA  equ 0beh
VDPCTRL  equ 0bfh
PSG      equ 0ffh

        org 8000h
        db 0aah, 55h
        dw 0, 0, 0, 0
        dw start

        ds 8021h - $, 0
nmi:    push af
        push hl
        ld hl,(NMICOUNT)
        inc hl
        ld (NMICOUNT),hl
        bit 0,l
        jr z,nmi1
        in a,(VDPCTRL)              ; acknowledge every other time
nmi1:   pop hl
        pop af
        retn

start:  ld hl,0
        ld (NMICOUNT),hl
        ld (PASSES),hl
        ld (SUM),hl
        ld hl,regs
        ld bc,0800h
reglp:  ld a,(hl)
        out (VDPCTRL),a
        ld a,c
        or 80h
        out (VDPCTRL),a
        inc hl
        inc c
        djnz reglp
        ld a,0e0h                   ; display and frame interrupt on
        out (VDPCTRL),a
        ld a,81h
        out (VDPCTRL),a

main:   ld hl,(PASSES)
        inc hl
        ld (PASSES),hl
        ; sound: tone 0 and 1 periods from the pass count, volumes, noise
        ld a,l
        and 0fh
        or 80h
        out (PSG),a
        ld a,h
        and 3fh
        out (PSG),a
        ld a,l
        and 0fh
        or 90h
        out (PSG),a
        ld a,l
        rrca
        and 0fh
        or 0a0h
        out (PSG),a
        ld a,3
        out (PSG),a
        ld a,l
        and 07h
        or 0e0h
        out (PSG),a
        ld a,0f4h
        out (PSG),a
        ; a sprite moving along with the pass count (attribute table 1B00h)
        ld a,00h
        out (VDPCTRL),a
        ld a,5bh
        out (VDPCTRL),a
        ld a,l
        and 7fh
        out (VDPDATA),a
        ld a,l
        out (VDPDATA),a
        xor a
        out (VDPDATA),a
        ld a,0fh
        out (VDPDATA),a
        ld a,0d0h
        out (VDPDATA),a
        ; a name-table byte written and read back
        ld a,l
        out (VDPCTRL),a
        ld a,58h
        out (VDPCTRL),a
        ld a,h
        out (VDPDATA),a
        ld a,l
        out (VDPCTRL),a
        ld a,18h
        out (VDPCTRL),a
        in a,(VDPDATA)
        ld e,a
        in a,(0fch)                 ; controllers
        add a,e
        ld e,a
        ld d,0
        ld hl,(SUM)
        add hl,de
        ld (SUM),hl
        ; frame interrupt off and on again
        ld a,0c0h
        out (VDPCTRL),a
        ld a,81h
        out (VDPCTRL),a
        ld b,30
dly:    djnz dly
        ld a,0e0h
        out (VDPCTRL),a
        ld a,81h
        out (VDPCTRL),a
        ld a,(PASSES)
        and 0fh
        jp nz,main
        halt
        jp main

regs:   db 00h, 0a0h, 06h, 80h, 00h, 36h, 07h, 04h

        ds 0c000h - $, 0ffh
