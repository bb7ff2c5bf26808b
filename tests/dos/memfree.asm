; MEMFREE.COM: writes the conventional memory it was given, in KiB (the PSP's word at offset 2
; less its own segment), for the memory figure of the benchmark and its test.
        cpu 386
        bits 16
        org 100h

        mov ax, [2]
        mov bx, cs
        sub ax, bx
        shr ax, 6               ; paragraphs to KiB
        mov di, text_end
        mov bx, 10
.digit:
        xor dx, dx
        div bx
        add dl, '0'
        dec di
        mov [di], dl
        test ax, ax
        jnz .digit
        mov dx, di
        mov cx, text_end + 2
        sub cx, di
        mov bx, 1
        mov ah, 40h
        int 21h
        mov ax, 4C00h
        int 21h

        times 6 db 0
text_end:
        db 13, 10
