; SCREEN.COM: writes one line straight into text video memory and another to standard
; output, to tell output that only a window shows from output that redirection catches.
        bits 16
        org 100h

        cld
        mov ax, 0B800h
        mov es, ax
        xor di, di
        mov si, on_screen
        mov ah, 07h             ; grey on black
.char:
        lodsb
        test al, al
        jz .written
        stosw
        jmp .char
.written:
        mov dx, to_stdout
        mov cx, to_stdout_len
        mov bx, 1
        mov ah, 40h
        int 21h
        mov ax, 4C00h
        int 21h

on_screen db "on the screen", 0
to_stdout db "to stdout", 13, 10
to_stdout_len equ $ - to_stdout
