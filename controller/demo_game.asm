; The demo's GAME.EXE: a small MZ program, so the demo runs a real DOS program out of its
; archive. It greets, leaves a file in the current directory to show where it ran, and ends
; with 0.
%include "small_exe.inc"
        SMALL_EXE_HEADER
greeting db "GAME.EXE: hello from a DOS program out of the archive", 13, 10
greeting_len equ $ - greeting
played_name db "PLAYED.TXT", 0
played_text db "played", 13, 10
played_len equ $ - played_text

        SMALL_EXE_CODE
        mov dx, greeting - image
        mov cx, greeting_len
        mov bx, 1
        mov ah, 40h
        int 21h
        WRITE_NEW_FILE played_name, played_text, played_len, .failed
        mov ax, 4C00h
        int 21h
.failed:
        mov ax, 4C01h
        int 21h

        SMALL_EXE_END
