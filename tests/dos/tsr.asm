; TSR.COM: hooks INT 60h with a handler that answers AX=4B45h ("KE") with AX=1 and stays
; resident, as a driver a game needs would, for the tests of one machine across lines.
        bits 16
        org 100h

        jmp install

handler:
        cmp ax, 4B45h
        jne .other
        mov ax, 1
.other:
        iret

install:
        mov dx, handler
        mov ax, 2560h
        int 21h
        ; Keep the PSP and the handler, in paragraphs.
        mov dx, (install - $$ + 100h + 15) / 16
        mov ax, 3100h
        int 21h
