; SEE.COM: exits 0 when DOS's directory search finds the file its tail names, else 1, to show
; which files the emulator's listing of a folder holds.
        bits 16
        org 100h

        ; The tail less its blanks, as an ASCIIZ name.
        mov si, 81h
        mov cl, [80h]
        xor ch, ch
.blank:
        jcxz .named
        cmp byte [si], ' '
        jne .named
        inc si
        dec cx
        jmp .blank
.named:
        mov bx, si
        add bx, cx
        mov byte [bx], 0
        mov dx, si
        xor cx, cx
        mov ah, 4Eh
        int 21h
        mov al, 0
        jnc .done
        mov al, 1
.done:
        mov ah, 4Ch
        int 21h
