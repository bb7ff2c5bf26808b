; ASKKEY.COM: a prompt with no line end, then a wait for a key from the keyboard, through the
; BIOS, or through DOS's console input when the tail holds a D; its status is the key's character.
        org 100h
        mov dx, prompt
        mov ah, 09h
        int 21h
        mov si, 81h
        movzx cx, byte [80h]
.look:
        jcxz .bios
        lodsb
        dec cx
        and al, 0DFh
        cmp al, 'D'
        jne .look
        mov ah, 08h             ; DOS: a character from standard input, not shown
        int 21h
        jmp .done
.bios:
        xor ax, ax
        int 16h
.done:
        mov ah, 4Ch
        int 21h

prompt db "Press any key to begin$"
