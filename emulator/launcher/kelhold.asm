; KELHOLD.COM: runs after the program when its screen is to be taken, and keeps the emulator and
; the program's last screen as they are, writing nothing, until the emulator is ended from outside.
        bits 16
        org 100h

.hold:
        sti
        hlt
        jmp .hold
