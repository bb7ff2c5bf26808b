; ECHOIN.COM: copies standard input to standard output until the input ends, to show that
; the bridge's redirections reach a program.
        bits 16
        org 100h

.again:
        xor bx, bx
        mov cx, 512
        mov dx, buffer
        mov ah, 3Fh
        int 21h
        jc .failed
        test ax, ax
        jz .done
        mov cx, ax
        mov bx, 1
        mov ah, 40h
        int 21h
        jc .failed
        jmp .again
.done:
        mov ax, 4C00h
        int 21h
.failed:
        mov ax, 4C01h
        int 21h

buffer:                         ; 512 bytes of the free memory past the code
