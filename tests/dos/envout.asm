; ENVOUT.COM: writes each entry of its environment block on a line of its own, to show the
; environment a program was given.
        bits 16
        org 100h

        mov es, [2Ch]
        xor di, di
.entry:
        cmp byte [es:di], 0
        je .done
        mov si, di              ; the entry's start
        xor al, al
        mov cx, 0FFFFh
        repne scasb             ; DI past its NUL
        mov cx, di
        sub cx, si
        dec cx
        push ds
        push es
        pop ds
        mov dx, si
        mov bx, 1
        mov ah, 40h
        int 21h
        pop ds
        mov dx, line_end
        mov cx, 2
        mov ah, 40h
        int 21h
        jmp .entry
.done:
        mov ax, 4C00h
        int 21h

line_end db 13, 10
