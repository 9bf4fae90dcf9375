; Game Gear test cartridge: 32 KB with a "TMR SEGA" header of region 6, so
; the machine runs as a Game Gear and shows the 160 x 144 window.
;
; Mode 4: the window framed by a red border one tile wide, a blue field with
; a white cross through its middle, and one green sprite at the window's
; centre. The frame interrupt reads port 00h into RAM; while START is held
; (bit 7 clear) the field turns yellow.
;
; RAM: C000h frames (16 bit), C002h port 00h, C004h main-loop passes (16 bit)

FRAMES   equ 0c000h
START    equ 0c002h
PASSES   equ 0c004h

VDPDATA  equ 0beh
VDPCTRL  equ 0bfh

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

        ; 32 colour entries of two bytes
        xor a
        out (VDPCTRL),a
        ld a,0c0h
        out (VDPCTRL),a
        ld hl,palette
        ld bc,256*64 + VDPDATA
        otir

        ld de,0000h
        call vaddr
        ld hl,tiles
        ld bc,256*TILESLEN + VDPDATA
        otir

        ; names: the window is columns 6-25 and rows 3-20 of the 32 x 24 map
        ld de,3800h
        call vaddr
        ld d,0
rowlp:  ld e,0
collp:  call tileat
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

        ld de,3f00h
        call vaddr
        ld a,91                     ; drawn from line 92, the window's centre
        out (VDPDATA),a
        ld a,0d0h
        out (VDPDATA),a
        ld de,3f80h
        call vaddr
        ld a,124
        out (VDPDATA),a
        ld a,3
        out (VDPDATA),a

        ld a,0e0h
        out (VDPCTRL),a
        ld a,81h
        out (VDPCTRL),a
        ei

main:   ld hl,(PASSES)
        inc hl
        ld (PASSES),hl
        jr main

; A = tile of row D, column E: 2 on the window's edge, 1 on the middle row
; or column, else 0
tileat: ld a,e
        cp 6
        jr z,edge
        cp 25
        jr z,edge
        ld a,d
        cp 3
        jr z,edge
        cp 20
        jr z,edge
        cp 11
        jr z,cross
        ld a,e
        cp 15
        jr z,cross
        xor a
        ret
edge:   ld a,2
        ret
cross:  ld a,1
        ret

vaddr:  ld a,e
        out (VDPCTRL),a
        ld a,d
        or 40h
        out (VDPCTRL),a
        ret

irq:    push af
        push bc
        push hl
        in a,(VDPCTRL)
        ld hl,(FRAMES)
        inc hl
        ld (FRAMES),hl
        in a,(00h)
        ld (START),a
        ; colour entry 0: blue, or yellow while START is held
        ld b,a
        xor a
        out (VDPCTRL),a
        ld a,0c0h
        out (VDPCTRL),a
        bit 7,b
        jr z,held
        xor a
        out (VDPDATA),a
        ld a,0fh
        out (VDPDATA),a
        jr irqend
held:   ld a,0ffh
        out (VDPDATA),a
        xor a
        out (VDPDATA),a
irqend: pop hl
        pop bc
        pop af
        ei
        reti

vdpregs:
        db 06h                      ; R0: mode 4
        db 0a0h                     ; R1: display off for now
        db 0ffh, 0ffh, 0ffh, 0ffh   ; R2-R5: names 3800h, sprites 3F00h
        db 0fbh                     ; R6: sprite patterns at 0000h
        db 00h, 00h, 00h, 0ffh      ; R7-R10

; GGGGRRRR, ----BBBB
palette:
        db 00h, 0fh,  0ffh, 0fh,  0fh, 00h,  00h, 00h
        db 00h, 00h,  00h, 00h,   00h, 00h,  00h, 00h
        db 00h, 00h,  00h, 00h,   00h, 00h,  00h, 00h
        db 00h, 00h,  00h, 00h,   00h, 00h,  00h, 00h
        db 00h, 00h,  0f0h, 00h,  00h, 00h,  00h, 00h
        db 00h, 00h,  00h, 00h,   00h, 00h,  00h, 00h
        db 00h, 00h,  00h, 00h,   00h, 00h,  00h, 00h
        db 00h, 00h,  00h, 00h,   00h, 00h,  00h, 00h

tiles:
        ; 0: field (colour 0)
        ds 32, 0
        ; 1: cross (colour 1, white)
        db 0ffh,0,0,0, 0ffh,0,0,0, 0ffh,0,0,0, 0ffh,0,0,0
        db 0ffh,0,0,0, 0ffh,0,0,0, 0ffh,0,0,0, 0ffh,0,0,0
        ; 2: border (colour 2, red)
        db 0,0ffh,0,0, 0,0ffh,0,0, 0,0ffh,0,0, 0,0ffh,0,0
        db 0,0ffh,0,0, 0,0ffh,0,0, 0,0ffh,0,0, 0,0ffh,0,0
        ; 3: sprite, a green diamond (sprite colour 1)
        db 18h,0,0,0, 3ch,0,0,0, 7eh,0,0,0, 0ffh,0,0,0
        db 0ffh,0,0,0, 7eh,0,0,0, 3ch,0,0,0, 18h,0,0,0
TILESEND:
TILESLEN equ TILESEND - tiles

        ds 7ff0h - $, 0
        db "TMR SEGA"
        db 0, 0, 0, 0, 0, 0, 0
        db 6ch                      ; region 6 (Game Gear export)
