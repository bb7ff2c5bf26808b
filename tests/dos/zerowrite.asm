; ZEROWRT.COM: a line through DOS's string call, a write of no bytes to standard output (which
; DOS takes as "the file ends here"), about half a second's wait, and a second line: the bytes a
; redirected output must hold whole and in order.
        org 100h
        mov dx, first
        mov ah, 09h
        int 21h
        mov ah, 40h
        mov bx, 1
        xor cx, cx
        int 21h
        xor ax, ax
        int 1Ah                 ; the clock's ticks, 18.2 a second
        mov bx, dx
.tick:
        xor ax, ax
        int 1Ah
        sub dx, bx
        cmp dx, 10
        jb .tick
        mov dx, second
        mov ah, 09h
        int 21h
        mov ax, 4C00h
        int 21h

first db "the first line, whole", 13, 10, "$"
second db "the second line", 13, 10, "$"
