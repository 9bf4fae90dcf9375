; Test cartridge for the ColecoVision machine (16 KB, AA 55 header).
;
; Graphics II with a line of text in each third (white, light green, light
; red), five sprites on one line (the fifth is dropped when the per-line
; limit is kept), the frame interrupt on, and a period-254 tone on channel 0.
; The NMI handler reads the status, counts NMIs, keeps its return address and
; copies the four controller bytes; the main loop counts its passes.
;
; RAM (7000h, machine RAM offset 0):
;   7000h  NMI count (16 bit)
;   7002h  keypad byte of controller 1, 7003h joystick byte of controller 1,
;   7004h  keypad byte of controller 2, 7005h joystick byte of controller 2
;   7006h  main-loop passes (16 bit)
;   7008h  return address of the last NMI

NMICOUNT equ 7000h
PADS     equ 7002h
PASSES   equ 7006h
NMIRET   equ 7008h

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
        in a,(VDPCTRL)              ; acknowledge the frame interrupt
        ld hl,(NMICOUNT)
        inc hl
        ld (NMICOUNT),hl
        ld hl,4
        add hl,sp
        ld a,(hl)
        ld (NMIRET),a
        inc hl
        ld a,(hl)
        ld (NMIRET+1),a
        out (80h),a                 ; keypad mode
        in a,(0fch)
        ld (PADS),a
        in a,(0ffh)
        ld (PADS+2),a
        out (0c0h),a                ; joystick mode
        in a,(0fch)
        ld (PADS+1),a
        in a,(0ffh)
        ld (PADS+3),a
        pop hl
        pop af
        retn

start:  ld hl,0
        ld (NMICOUNT),hl
        ld (PASSES),hl
        ld (NMIRET),hl

        ; registers, display off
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

        ; glyphs and colours in every third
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
        ld a,031h
        call colours
        ld de,3000h
        ld a,091h
        call colours

        ; one line of text in each third
        ld de,1800h + 3*32 + 10
        call text
        ld de,1800h + 11*32 + 10
        call text
        ld de,1800h + 19*32 + 10
        call text

        ; sprite pattern 0 and five sprites on one line
        ld de,3800h
        call vaddr
        ld hl,ball
        ld bc,0800h + VDPDATA
        otir
        ld de,1b00h
        call vaddr
        ld hl,sprites
        ld bc,256*21 + VDPDATA
        otir

        ; tone: channel 0 period 254, loudest; the others silent
        ld a,8eh
        out (PSG),a
        ld a,0fh
        out (PSG),a
        ld a,90h
        out (PSG),a
        ld a,0bfh
        out (PSG),a
        ld a,0dfh
        out (PSG),a
        ld a,0ffh
        out (PSG),a

        ; display and frame interrupt on
        ld a,0e0h
        out (VDPCTRL),a
        ld a,81h
        out (VDPCTRL),a

main:   ld hl,(PASSES)
        inc hl
        ld (PASSES),hl
        jr main

; DE = VRAM address to write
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

; A = colour byte for every glyph row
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

regs:   db 02h                      ; R0: Graphics II
        db 80h                      ; R1: 16 KB, display off for now
        db 06h                      ; R2: names at 1800h
        db 0ffh                     ; R3: colours at 2000h
        db 03h                      ; R4: patterns at 0000h
        db 36h                      ; R5: sprite attributes at 1B00h
        db 07h                      ; R6: sprite patterns at 3800h
        db 04h                      ; R7: dark blue backdrop

; glyphs: 0 blank, 1 Z, 2 8, 3 0, 4 T, 5 E, 6 S, 7 1, 8 2, 9 3
font:   db 00h,00h,00h,00h,00h,00h,00h,00h
        db 7eh,06h,0ch,18h,30h,60h,7eh,00h
        db 3ch,66h,66h,3ch,66h,66h,3ch,00h
        db 3ch,66h,6eh,76h,66h,66h,3ch,00h
        db 7eh,18h,18h,18h,18h,18h,18h,00h
        db 7eh,60h,60h,7ch,60h,60h,7eh,00h
        db 3ch,60h,60h,3ch,06h,06h,3ch,00h
        db 18h,38h,18h,18h,18h,18h,7eh,00h
        db 3ch,66h,06h,0ch,18h,30h,7eh,00h
        db 3ch,66h,06h,1ch,06h,66h,3ch,00h
FONTEND:
FONTLEN equ FONTEND - font

; "Z80 TEST 123"
message:
        db 1, 2, 3, 0, 4, 5, 6, 4, 0, 7, 8, 9
MSGEND:
MSGLEN  equ MSGEND - message

ball:   db 3ch,7eh,0ffh,0ffh,0ffh,0ffh,7eh,3ch

; y, x, pattern, colour; all on lines 96-103
sprites:
        db 5fh, 40, 0, 06h
        db 5fh, 72, 0, 02h
        db 5fh, 104, 0, 0bh
        db 5fh, 136, 0, 0dh
        db 5fh, 168, 0, 0fh
        db 0d0h

        ds 0c000h - $, 0ffh
