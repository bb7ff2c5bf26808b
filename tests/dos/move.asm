; MOVE.COM: changes to the directory its tail names and makes that drive current, so tests
; can see the machine's state after a program read back. Exits 3 when either fails.
        cpu 386
        bits 16
        org 100h

        cld
        mov si, 81h
        movzx bx, byte [80h]
        mov byte [si+bx], 0     ; ends the tail where DOS says it ends
.skip:
        lodsb
        cmp al, ' '
        je .skip
        cmp al, 9
        je .skip
        dec si
        mov dx, si
        ; Trailing blanks are no part of the path.
        lea di, [81h+bx]
.trim:
        cmp di, si
        jbe .failed
        cmp byte [di-1], ' '
        je .cut
        cmp byte [di-1], 9
        jne .trimmed
.cut:
        dec di
        mov byte [di], 0
        jmp .trim
.trimmed:
        mov ah, 3Bh
        int 21h
        jc .failed
        cmp byte [si+1], ':'
        jne .ok
        mov dl, [si]
        and dl, 0DFh
        sub dl, 'A'
        mov ah, 0Eh
        int 21h
        mov ah, 19h
        int 21h
        cmp al, dl
        jne .failed
.ok:
        mov ax, 4C00h
        int 21h
.failed:
        mov ax, 4C03h
        int 21h
