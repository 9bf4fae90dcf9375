; SG-1000-style test cartridge for the Sega machine: 16 KB, no header, so
; the machine runs it with mapper kind 0 and cartridge RAM at 8000h.
;
; Graphics II: "SG 1000" in each third (white, yellow, cyan) and two
; sprites; the frame interrupt (IM 1) counts frames and copies port DCh.
; At start it writes four bytes to cartridge RAM and reads the first back.
; Channel 1 plays a period-300 tone.
;
; RAM: C000h frames (16 bit), C002h port DCh, C010h cartridge RAM read back,
;      C012h main-loop passes (16 bit)

FRAMES   equ 0c000h
PADA     equ 0c002h
CARTCHK  equ 0c010h
PASSES   equ 0c012h

VDPDATA  equ 0beh
VDPCTRL  equ 0bfh
PSG      equ 07fh

        org 0000h
        di
        im 1
        ld sp,0dff0h
        jp start

        ds 0038h - $, 0
        jp irq

        ds 0066h - $, 0
        retn

start:  ld hl,0c000h
        ld de,0c001h
        ld bc,00ffh
        ld (hl),0
        ldir

        ld hl,8000h
        ld (hl),0a5h
        inc hl
        ld (hl),5ah
        inc hl
        ld (hl),0c3h
        inc hl
        ld (hl),3ch
        ld a,(8000h)
        ld (CARTCHK),a

        in a,(VDPCTRL)
        ld hl,vdpregs
        ld bc,0800h
reglp:  ld a,(hl)
        out (VDPCTRL),a
        ld a,c
        or 80h
        out (VDPCTRL),a
        inc hl
        inc c
        djnz reglp

        ld de,0000h
        call glyphs
        ld de,0800h
        call glyphs
        ld de,1000h
        call glyphs
        ld de,2000h
        ld a,0f1h
        call colours
        ld de,2800h
        ld a,0b1h
        call colours
        ld de,3000h
        ld a,071h
        call colours

        ld de,1800h + 4*32 + 12
        call text
        ld de,1800h + 12*32 + 12
        call text
        ld de,1800h + 20*32 + 12
        call text

        ld de,3800h
        call vaddr
        ld hl,ball
        ld bc,256*8 + VDPDATA
        otir
        ld de,1b00h
        call vaddr
        ld hl,sprites
        ld bc,256*9 + VDPDATA
        otir

        ld a,0ach                   ; channel 1, period 300 (12Ch)
        out (PSG),a
        ld a,12h
        out (PSG),a
        ld a,0b0h
        out (PSG),a
        ld a,09fh
        out (PSG),a
        ld a,0dfh
        out (PSG),a
        ld a,0ffh
        out (PSG),a

        ld a,0e0h
        out (VDPCTRL),a
        ld a,81h
        out (VDPCTRL),a
        ei

main:   ld hl,(PASSES)
        inc hl
        ld (PASSES),hl
        jr main

vaddr:  ld a,e
        out (VDPCTRL),a
        ld a,d
        or 40h
        out (VDPCTRL),a
        ret

glyphs: call vaddr
        ld hl,font
        ld bc,256*FONTLEN + VDPDATA
        otir
        ret

colours:
        push af
        call vaddr
        pop af
        ld b,FONTLEN
collp:  out (VDPDATA),a
        djnz collp
        ret

text:   call vaddr
        ld hl,message
        ld bc,256*MSGLEN + VDPDATA
        otir
        ret

irq:    push af
        push hl
        in a,(VDPCTRL)
        ld hl,(FRAMES)
        inc hl
        ld (FRAMES),hl
        in a,(0dch)
        ld (PADA),a
        pop hl
        pop af
        ei
        reti

vdpregs:
        db 02h, 80h, 06h, 0ffh, 03h, 36h, 07h, 05h

; 0 blank, 1 S, 2 G, 3 1, 4 0
font:   db 00h,00h,00h,00h,00h,00h,00h,00h
        db 3ch,60h,60h,3ch,06h,06h,3ch,00h
        db 3ch,66h,60h,6eh,66h,66h,3ch,00h
        db 18h,38h,18h,18h,18h,18h,7eh,00h
        db 3ch,66h,6eh,76h,66h,66h,3ch,00h
FONTEND:
FONTLEN equ FONTEND - font

message:
        db 1, 2, 0, 3, 4, 4, 4
MSGEND:
MSGLEN  equ MSGEND - message

ball:   db 3ch,7eh,0ffh,0ffh,0ffh,0ffh,7eh,3ch

sprites:
        db 70, 60, 0, 08h
        db 130, 180, 0, 0ch
        db 0d0h

        ds 4000h - $, 0ffh
