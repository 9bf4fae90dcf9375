; Test cartridge for the Master System machine: the first 32 KB (pages 0
; and 1) of a 128 KB image; pages 2-7 come from pages/sms_test_page.asm.
; "TMR SEGA" header at 7FF0h, region 4 (export Master System).
;
; Mode 4, 192 lines: a palette, six tiles, a tiled background, three
; sprites. The line counter (R10 = 95) interrupts twice a frame and each
; line interrupt moves the horizontal scroll 16 dots further, so the lower
; parts of the screen are shifted. The frame interrupt copies both pad ports
; to RAM, moves sprite 0 with the directions and the top scroll with the
; buttons, and restores the scroll. The Pause NMI is counted. Channel 0
; plays a period-200 tone. At start the program reads the first byte of
; pages 0-7 through 0FFFFh into RAM and uses cartridge RAM through 0FFFCh.
;
; RAM:
;   C000h frame interrupts (16 bit)    C002h line interrupts (16 bit)
;   C004h line interrupts of the last frame
;   C006h port DCh   C007h port DDh    C008h Pause NMIs
;   C009h top scroll C00Ah current scroll
;   C00Bh sprite 0 x C00Ch sprite 0 y
;   C010h-C017h first bytes of pages 0-7
;   C018h cartridge RAM byte read back    C01Ah main-loop passes (16 bit)

FRAMES   equ 0c000h
LINES    equ 0c002h
LINESLST equ 0c004h
LINESCUR equ 0c005h
PADA     equ 0c006h
PADB     equ 0c007h
PAUSES   equ 0c008h
SCROLLX  equ 0c009h
CURSCRL  equ 0c00ah
SPRX     equ 0c00bh
SPRY     equ 0c00ch
PAGES    equ 0c010h
CARTCHK  equ 0c018h
PASSES   equ 0c01ah

VDPDATA  equ 0beh
VDPCTRL  equ 0bfh
PSG      equ 07fh

        org 0000h
        db 0                        ; page 0 starts with 0 (nop)
        di
        im 1
        ld sp,0dff0h
        jp start

        ds 0038h - $, 0
        jp irq

        ds 0066h - $, 0
        push af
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

        ; first byte of every page through the 8000h slot
        ld hl,PAGES
        ld b,0
pagelp: ld a,b
        ld (0ffffh),a
        ld a,(8000h)
        ld (hl),a
        inc hl
        inc b
        ld a,b
        cp 8
        jr nz,pagelp
        ld a,2
        ld (0ffffh),a

        ; cartridge RAM bank 0 at 8000h
        ld a,08h
        ld (0fffch),a
        ld hl,8000h
        ld (hl),11h
        inc hl
        ld (hl),22h
        inc hl
        ld (hl),33h
        inc hl
        ld (hl),44h
        ld a,55h
        ld (0bfffh),a
        ld a,(8000h)
        ld (CARTCHK),a
        xor a
        ld (0fffch),a

        ; registers, display off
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

        ; palette
        xor a
        out (VDPCTRL),a
        ld a,0c0h
        out (VDPCTRL),a
        ld hl,palette
        ld bc,256*32 + VDPDATA
        otir

        ; tiles 0-5
        ld de,0000h
        call vaddr
        ld hl,tiles
        ld bc,256*TILESLEN + VDPDATA
        otir

        ; names: 28 rows of 32, tile ((col / 4) + (row / 4)) & 3
        ld de,3800h
        call vaddr
        ld d,0
rowlp:  ld e,0
collp:  ld a,e
        rrca
        rrca
        and 07h
        ld b,a
        ld a,d
        rrca
        rrca
        and 07h
        add a,b
        and 3
        out (VDPDATA),a
        xor a
        out (VDPDATA),a
        inc e
        ld a,e
        cp 32
        jr nz,collp
        inc d
        ld a,d
        cp 28
        jr nz,rowlp

        ; sprites
        ld a,120
        ld (SPRX),a
        ld a,90
        ld (SPRY),a
        ld de,3f00h
        call vaddr
        ld hl,spritey
        ld bc,256*4 + VDPDATA
        otir
        ld de,3f80h
        call vaddr
        ld hl,spritex
        ld bc,256*6 + VDPDATA
        otir

        ; tone on channel 0, period 200; the others silent
        ld a,88h
        out (PSG),a
        ld a,0ch
        out (PSG),a
        ld a,92h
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
        ei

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

; A = horizontal scroll
setscroll:
        out (VDPCTRL),a
        ld a,88h
        out (VDPCTRL),a
        ret

irq:    push af
        push bc
        push de
        push hl
        in a,(VDPCTRL)
        rlca
        jr c,frame

        ; line interrupt: count it and scroll the rest 16 dots further
        ld hl,(LINES)
        inc hl
        ld (LINES),hl
        ld hl,LINESCUR
        inc (hl)
        ld a,(CURSCRL)
        add a,16
        ld (CURSCRL),a
        call setscroll
        jr irqend

frame:  ld hl,(FRAMES)
        inc hl
        ld (FRAMES),hl
        ld a,(LINESCUR)
        ld (LINESLST),a
        xor a
        ld (LINESCUR),a

        in a,(0dch)
        ld (PADA),a
        ld b,a
        in a,(0ddh)
        ld (PADB),a

        ld hl,SPRY
        bit 0,b
        jr nz,notup
        dec (hl)
notup:  bit 1,b
        jr nz,notdown
        inc (hl)
notdown:
        ld hl,SPRX
        bit 2,b
        jr nz,notleft
        dec (hl)
notleft:
        bit 3,b
        jr nz,notright
        inc (hl)
notright:
        ld hl,SCROLLX
        bit 4,b
        jr nz,notb1
        inc (hl)
notb1:  bit 5,b
        jr nz,notb2
        dec (hl)
notb2:
        ld de,3f00h
        call vaddr
        ld a,(SPRY)
        out (VDPDATA),a
        ld de,3f80h
        call vaddr
        ld a,(SPRX)
        out (VDPDATA),a

        ld a,(SCROLLX)
        ld (CURSCRL),a
        call setscroll

irqend: pop hl
        pop de
        pop bc
        pop af
        ei
        reti

vdpregs:
        db 16h                      ; R0: mode 4, line interrupt on
        db 0a0h                     ; R1: display off for now
        db 0ffh                     ; R2: names at 3800h
        db 0ffh, 0ffh               ; R3, R4
        db 0ffh                     ; R5: sprite attributes at 3F00h
        db 0fbh                     ; R6: sprite patterns at 0000h
        db 00h                      ; R7: backdrop colour 16
        db 00h                      ; R8: no horizontal scroll
        db 00h                      ; R9: no vertical scroll
        db 95                       ; R10: a line interrupt every 96 lines

; --BBGGRR: background, then sprites
palette:
        db 00h, 03h, 0ch, 30h, 3fh, 15h, 10h, 0fh, 00h, 00h, 00h, 00h, 00h, 00h, 00h, 00h
        db 00h, 3ch, 33h, 00h, 00h, 00h, 00h, 00h, 00h, 00h, 00h, 00h, 00h, 00h, 00h, 00h

; four bit planes a row
tiles:
        ; 0: dark blue with a yellow dot
        db 00h, 0ffh, 0ffh, 00h
        db 00h, 0ffh, 0ffh, 00h
        db 00h, 0ffh, 0ffh, 00h
        db 18h, 0ffh, 0ffh, 00h
        db 18h, 0ffh, 0ffh, 00h
        db 00h, 0ffh, 0ffh, 00h
        db 00h, 0ffh, 0ffh, 00h
        db 00h, 0ffh, 0ffh, 00h
        ; 1: red and green checks
        db 0cch, 33h, 00h, 00h
        db 0cch, 33h, 00h, 00h
        db 33h, 0cch, 00h, 00h
        db 33h, 0cch, 00h, 00h
        db 0cch, 33h, 00h, 00h
        db 0cch, 33h, 00h, 00h
        db 33h, 0cch, 00h, 00h
        db 33h, 0cch, 00h, 00h
        ; 2: blue
        db 0ffh, 0ffh, 00h, 00h
        db 0ffh, 0ffh, 00h, 00h
        db 0ffh, 0ffh, 00h, 00h
        db 0ffh, 0ffh, 00h, 00h
        db 0ffh, 0ffh, 00h, 00h
        db 0ffh, 0ffh, 00h, 00h
        db 0ffh, 0ffh, 00h, 00h
        db 0ffh, 0ffh, 00h, 00h
        ; 3: white diagonal on grey
        db 7fh, 00h, 0ffh, 00h
        db 0bfh, 00h, 0ffh, 00h
        db 0dfh, 00h, 0ffh, 00h
        db 0efh, 00h, 0ffh, 00h
        db 0f7h, 00h, 0ffh, 00h
        db 0fbh, 00h, 0ffh, 00h
        db 0fdh, 00h, 0ffh, 00h
        db 0feh, 00h, 0ffh, 00h
        ; 4: cyan ball (sprite colour 1)
        db 3ch, 00h, 00h, 00h
        db 7eh, 00h, 00h, 00h
        db 0ffh, 00h, 00h, 00h
        db 0ffh, 00h, 00h, 00h
        db 0ffh, 00h, 00h, 00h
        db 0ffh, 00h, 00h, 00h
        db 7eh, 00h, 00h, 00h
        db 3ch, 00h, 00h, 00h
        ; 5: magenta ball (sprite colour 2)
        db 00h, 3ch, 00h, 00h
        db 00h, 7eh, 00h, 00h
        db 00h, 0ffh, 00h, 00h
        db 00h, 0ffh, 00h, 00h
        db 00h, 0ffh, 00h, 00h
        db 00h, 0ffh, 00h, 00h
        db 00h, 7eh, 00h, 00h
        db 00h, 3ch, 00h, 00h
TILESEND:
TILESLEN equ TILESEND - tiles

spritey:
        db 90, 40, 150, 0d0h
spritex:
        db 120, 4, 40, 5, 200, 5

        ds 4000h - $, 0
        db 1                        ; page 1 starts with 1
        ds 7ff0h - $, 0
        db "TMR SEGA"
        db 0, 0                     ; reserved
        db 0, 0                     ; checksum (not checked)
        db 0, 0, 0                  ; product code and version
        db 4ch                      ; region 4 (export), 128 KB
