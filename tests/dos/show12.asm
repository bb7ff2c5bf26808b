; SHOW12.EXE: mode 12h (640x480, 16 colours) with the default palette: the top half in blue
; (colour 1) and the bottom half in red (colour 4), written a plane at a time; then it waits for
; ever.
%include "small_exe.inc"
        SMALL_EXE_HEADER
        SMALL_EXE_CODE
        cld
        mov ax, 0012h
        int 10h
        mov ax, 0A000h
        mov es, ax
        mov dx, 3C4h            ; the sequencer's map mask: which planes a write reaches
        mov ax, 0102h
        out dx, ax
        xor di, di
        mov cx, 240 * 80
        mov al, 0FFh
        rep stosb
        mov ax, 0402h
        out dx, ax
        mov cx, 240 * 80
        mov al, 0FFh
        rep stosb
.wait:
        sti
        hlt
        jmp .wait

        SMALL_EXE_END
