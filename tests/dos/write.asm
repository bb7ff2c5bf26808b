; WRITE.COM: creates WRITTEN.TXT in the current directory, to show where a program's
; relative file names land. Exits 1 when the file cannot be written.
        bits 16
        org 100h

        mov dx, name
        xor cx, cx
        mov ah, 3Ch
        int 21h
        jc .failed
        mov bx, ax
        mov dx, text
        mov cx, text_len
        mov ah, 40h
        int 21h
        jc .failed
        cmp ax, text_len
        jne .failed
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h
.failed:
        mov ax, 4C01h
        int 21h

name    db "WRITTEN.TXT", 0
text    db "written by a DOS program", 13, 10
text_len equ $ - text
