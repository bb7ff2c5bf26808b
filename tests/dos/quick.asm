; QUICK.EXE: paints the text screen red, straight into video memory, and ends at once: its last
; screen is what a shot of it shows.
%include "small_exe.inc"
        SMALL_EXE_HEADER
        SMALL_EXE_CODE
        cld
        mov ax, 0B800h
        mov es, ax
        xor di, di
        mov cx, 80 * 25
        mov ax, 4F20h           ; a blank, white on red
        rep stosw
        mov ax, 4C00h
        int 21h

        SMALL_EXE_END
