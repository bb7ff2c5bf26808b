; ASKKEY.COM: a prompt with no line end, then a wait for a key from the keyboard; its status is
; the key's character.
        org 100h
        mov dx, prompt
        mov ah, 09h
        int 21h
        xor ax, ax
        int 16h
        mov ah, 4Ch
        int 21h

prompt db "Press any key to begin$"
