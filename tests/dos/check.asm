; CHECK.COM: exits 0 when a resident INT 60h handler answers as TSR.COM's does, else 1.
        bits 16
        org 100h

        mov ax, 3560h
        int 21h
        mov ax, es
        or ax, bx
        jz .absent              ; no vector at all: calling it would crash
        mov ax, 4B45h
        int 60h
        cmp ax, 1
        jne .absent
        mov ax, 4C00h
        int 21h
.absent:
        mov ax, 4C01h
        int 21h
