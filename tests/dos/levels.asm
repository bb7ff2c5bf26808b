; LEVELS.EXE: an MZ program that ships in folders, as real ones do: it reads its level from
; LEVELS\L1.DAT below the current directory, writes it to standard output, saves its progress in
; SAVES\PROGRESS.DAT and exits 0; a level it cannot open is named and ends it with 3.
%include "small_exe.inc"
        SMALL_EXE_HEADER
level_name  db "LEVELS\L1.DAT", 0
save_name   db "SAVES\PROGRESS.DAT", 0
missing     db "cannot open LEVELS\L1.DAT", 13, 10
missing_len equ $ - missing
save_text   db "level 2", 13, 10
save_len    equ $ - save_text
buffer      times 64 db 0

        SMALL_EXE_CODE
        READ_SMALL_FILE level_name, buffer, 64, .no_level
        mov dx, buffer - image
        pop cx
        call write_out
        WRITE_NEW_FILE save_name, save_text, save_len, .failed
        mov ax, 4C00h
        int 21h
.no_level:
        mov dx, missing - image
        mov cx, missing_len
        call write_out
        mov ax, 4C03h
        int 21h
.failed:
        mov ax, 4C01h
        int 21h

        WRITE_OUT_ROUTINE

        SMALL_EXE_END
