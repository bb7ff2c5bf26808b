; HARM.COM: harms the program that started it, as a careless or hostile program might: with
; "F" in its tail it frees its parent's memory, with "W" it writes over its parent's code with
; breakpoints. Exits 0 either way.
        bits 16
        org 100h

        mov es, [16h]           ; the parent's PSP
        mov al, [82h]
        and al, 0DFh
        cmp al, 'W'
        je .write
        mov ah, 49h
        int 21h
        jmp .done
.write:
        mov di, 100h
        mov cx, 2048
        mov al, 0CCh
        cld
        rep stosb
.done:
        mov ax, 4C00h
        int 21h
