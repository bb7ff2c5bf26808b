; SHOWSAVE.EXE: reads the first byte of SAVE.DAT in the current directory and paints the text
; screen in it as the colour of every blank, so a shot shows which save the program found
; (grey on black when there is none); then it waits for ever.
%include "small_exe.inc"
        SMALL_EXE_HEADER
save_name db "SAVE.DAT", 0
colour db 07h
        SMALL_EXE_CODE
        cld
        mov dx, save_name - image
        mov ax, 3D00h
        int 21h
        jc .paint
        mov bx, ax
        mov dx, colour - image
        mov cx, 1
        mov ah, 3Fh
        int 21h
        mov ah, 3Eh
        int 21h
.paint:
        mov ax, 0B800h
        mov es, ax
        xor di, di
        mov cx, 80 * 25
        mov ah, [colour - image]
        mov al, 20h
        rep stosw
.wait:
        sti
        hlt
        jmp .wait

        SMALL_EXE_END
