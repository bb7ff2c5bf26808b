; FIRST.COM: exits with the first byte, less '0', of the file its tail names, or of D:\DISC.TXT
; when the tail is empty, so a test sees which disc (or which installed file) a program found;
; 255 when the file cannot be opened or read.
        bits 16
        org 100h

        cld
        mov si, 81h
        mov cl, [80h]
        xor ch, ch
.blank:
        jcxz .default
        cmp byte [si], ' '
        jne .named
        inc si
        dec cx
        jmp .blank
.named:
        mov dx, si
        add si, cx
        mov byte [si], 0
        jmp .open
.default:
        mov dx, disc
.open:
        mov ax, 3D00h
        int 21h
        jc .failed
        mov bx, ax
        mov dx, byte_read
        mov cx, 1
        mov ah, 3Fh
        int 21h
        jc .failed
        cmp ax, 1
        jne .failed
        mov ah, 3Eh
        int 21h
        mov al, [byte_read]
        sub al, '0'
        mov ah, 4Ch
        int 21h
.failed:
        mov ax, 4CFFh
        int 21h

disc      db "D:\DISC.TXT", 0
byte_read db 0
