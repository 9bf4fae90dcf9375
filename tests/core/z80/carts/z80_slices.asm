; Processor-only program for comparing run() slices with single steps. The
; test's bus maps a 16 KB window at 4000h to one of four banks chosen by
; port 10h (each bank starts with LD A,bank / RET), plain RAM at 8000h-FFFFh
; (8000h-BFFFh through the bus binding, C000h-FFFFh direct), and asks the
; processor to end its slice on any write to port FEh. The test raises
; interrupts (bus byte FFh) and NMIs between slices.
;
; Each pass of the main loop: switches the interrupt mode (0, 1, 2 in turn),
; calls the current bank and the next one, rewrites and calls a routine in
; RAM (self-modifying code), copies and searches blocks both ways, runs a
; block move that rewrites its own opcode, runs a chain of EI, waits in HALT
; (plain and behind FD) for an interrupt, and counts with interrupts disabled
; and with EI behind DD.
;
; RAM: C000h routine written by the loop      C100h interrupts (16 bit)
;      C102h NMIs (16 bit)                    C104h passes (16 bit)
;      C106h sum of bank values and routine results
;      C010h, 8010h block moves that rewrite themselves
;      D000h-D1FFh block copy target          E000h-E1FFh block source
;      3F00h-3FFFh IM 2 table (ROM, filled by the test)

IRQS    equ 0c100h
NMIS    equ 0c102h
PASSES  equ 0c104h
SUM     equ 0c106h
CODE    equ 0c000h
REP     equ 0c010h
REPB    equ 08010h

        org 0000h
        di
        ld sp,0fff0h
        ld a,3fh
        ld i,a
        im 1
        jp start

        org 0038h
irq:    push af
        push hl
        ld hl,(IRQS)
        inc hl
        ld (IRQS),hl
        pop hl
        pop af
        ei
        reti

        org 0066h
nmi:    push hl
        ld hl,(NMIS)
        inc hl
        ld (NMIS),hl
        pop hl
        retn

start:  ld hl,0e000h            ; block source: 512 counting bytes
        ld b,0
fill:   ld (hl),b
        inc hl
        ld (hl),b
        inc hl
        djnz fill
        ei

main:   ld hl,(PASSES)
        inc hl
        ld (PASSES),hl
        ld a,l                  ; interrupt mode by pass number mod 3
mod3:   sub 3
        jr nc,mod3
        add a,3
        jr z,m0
        dec a
        jr z,m1
        im 2
        jr mdone
m0:     im 0
        jr mdone
m1:     im 1
mdone:  ld a,l                  ; bank switch, then call into the window
        and 3
        out (10h),a
        call 4000h
        ld b,a
        ld a,(SUM)
        add a,b
        ld (SUM),a
        ld a,b
        inc a
        and 3
        out (10h),a             ; the next bank, read and called
        ld a,(4001h)
        ld hl,SUM
        add a,(hl)
        ld (hl),a
        call 4000h
        ld a,l                  ; self-modifying code: LD A,n / ADD A,A / RET
        ld hl,CODE
        ld (hl),3eh
        inc hl
        ld (hl),a
        inc hl
        ld (hl),87h
        inc hl
        ld (hl),0c9h
        call CODE
        ld hl,SUM
        add a,(hl)
        ld (hl),a
        ld a,(CODE+1)           ; patch the immediate in place and run again
        inc a
        ld (CODE+1),a
        call CODE
        ld (SUM+1),a
        ld hl,0e000h            ; block copy and search
        ld de,0d000h
        ld bc,200h
        ldir
        ld hl,0d000h
        ld bc,200h
        ld a,(PASSES)
        cpir
        ld hl,0d1ffh            ; down again, into RAM seen only by the bus
        ld de,091ffh
        ld bc,100h
        lddr
        ld hl,091ffh
        ld bc,100h
        ld a,(PASSES)
        cpdr
        ld de,REP               ; block moves that overwrite their own code,
        call smc                ; in direct RAM
        ld de,REPB              ; and in RAM that only the bus reaches
        call smc
        out (0feh),a            ; the bus ends the slice here
        ei                      ; a chain of EI
        ei
        ei
        nop
        halt                    ; wait for the next interrupt
        ei
        nop
        db 0fdh,76h             ; HALT behind FD: wait for the next one
        di
        ld b,40                 ; a count with interrupts disabled
dloop:  ex (sp),hl
        ex (sp),hl
        djnz dloop
        ld b,20
eloop:  db 0ddh,0fbh            ; EI behind DD, which takes the next one too
        push bc
        pop bc
        djnz eloop
        jp main

; At DE: a block move that overwrites its first opcode byte (now NOP, then
; OR B), then one that overwrites its second one (now LDI).
smc:    push de
        ld hl,smc1
        ld bc,3
        call rep
        pop de
        ld hl,smc2
        ld bc,5
; LDIR at DE+1, two RET after it, run with HL, DE, BC as they are.
rep:    push de
        pop ix
        inc ix
        ld (ix+0),0edh
        ld (ix+1),0b0h
        ld (ix+2),0c9h
        ld (ix+3),0c9h
        jp (ix)
smc1:   db 0, 0, 0
smc2:   db 0, 0edh, 0a0h, 0c9h, 0c9h
