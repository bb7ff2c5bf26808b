; GAME.EXE: an MZ executable that behaves as a small game does at the end of a session: it
; says so on standard output, saves its state in the current directory and exits with 5.
%include "small_exe.inc"
        SMALL_EXE_HEADER
message db "game over, saving", 13, 10
message_len equ $ - message
save_name db "SAVED.GAM", 0
save_text db "level 3", 13, 10
save_len equ $ - save_text

        SMALL_EXE_CODE
        mov dx, message - image
        mov cx, message_len
        mov bx, 1
        mov ah, 40h
        int 21h
        WRITE_NEW_FILE save_name, save_text, save_len, .failed
        mov ax, 4C05h
        int 21h
.failed:
        mov ax, 4C01h
        int 21h

        SMALL_EXE_END
