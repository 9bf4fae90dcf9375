; A stand-in for the console's 8 KB BIOS: it sets the stack the way the
; cartridge adapter checks for (31 B9 73), starts the cartridge through the
; start address at 800Ah and forwards the NMI to 8021h. Everything else is 0FFh.

        org 0000h
        ld sp,73b9h
        ld hl,(800ah)
        jp (hl)

        ds 0066h - $, 0ffh
        jp 8021h

        ds 2000h - $, 0ffh
