; SHOW13.EXE: mode 13h (320x200, 256 colours) with a palette of its own: colours 1 to 4 set to
; red, green, blue and yellow, and the screen in four quarters of them, left to right and top to
; bottom; then it waits for ever.
%include "small_exe.inc"
        SMALL_EXE_HEADER
palette db 63, 0, 0,  0, 63, 0,  0, 0, 63,  63, 63, 0
        SMALL_EXE_CODE
        cld
        mov ax, 0013h
        int 10h
        mov dx, 3C8h            ; from colour 1 on
        mov al, 1
        out dx, al
        inc dx
        mov si, palette - image
        mov cx, 12
.colour:
        lodsb
        out dx, al
        loop .colour
        mov ax, 0A000h
        mov es, ax
        xor di, di
        mov bl, 1               ; the top half: 1 then 2
        mov dx, 200
.row:
        cmp dx, 100
        jne .same
        mov bl, 3               ; the bottom half: 3 then 4
.same:
        mov al, bl
        mov cx, 160
        rep stosb
        inc al
        mov cx, 160
        rep stosb
        dec dx
        jnz .row
.wait:
        sti
        hlt
        jmp .wait

        SMALL_EXE_END
