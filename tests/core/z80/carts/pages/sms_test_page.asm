; One 16 KB page of the 128 KB Master System test cartridge (pages 2-7):
; assembled with --equ PAGE=n, it starts with its own number.
        org 8000h
        db PAGE
        ds 3fffh, PAGE
