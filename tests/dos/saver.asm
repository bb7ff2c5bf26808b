; SAVER.EXE: an MZ program that keeps state between runs the way a game does: it tells whether
; it finds its save SAVE1.DAT, writes the save anew, adds a line to CONFIG.TXT and deletes
; TEMP.TMP. Exits 0.
%include "small_exe.inc"
        SMALL_EXE_HEADER
save_name   db "SAVE1.DAT", 0
config_name db "CONFIG.TXT", 0
temp_name   db "TEMP.TMP", 0
found       db "save found: "
found_len   equ $ - found
none        db "no save", 13, 10
none_len    equ $ - none
save_text   db "level 2", 13, 10
save_len    equ $ - save_text
config_line db "sound=off", 13, 10
config_len  equ $ - config_line
buffer      times 64 db 0

        SMALL_EXE_CODE
        ; The save, when there is one.
        READ_SMALL_FILE save_name, buffer, 64, .no_save
        mov dx, found - image
        mov cx, found_len
        call write_out
        mov dx, buffer - image
        pop cx
        call write_out
        jmp .write_save
.no_save:
        mov dx, none - image
        mov cx, none_len
        call write_out
.write_save:
        WRITE_NEW_FILE save_name, save_text, save_len, .failed
        ; A line more in the settings.
        mov dx, config_name - image
        mov ax, 3D01h
        int 21h
        jc .failed
        mov bx, ax
        mov ax, 4202h
        xor cx, cx
        xor dx, dx
        int 21h
        mov dx, config_line - image
        mov cx, config_len
        mov ah, 40h
        int 21h
        mov ah, 3Eh
        int 21h
        ; The temporary file goes.
        mov dx, temp_name - image
        mov ah, 41h
        int 21h
        mov ax, 4C00h
        int 21h
.failed:
        mov ax, 4C01h
        int 21h

        WRITE_OUT_ROUTINE

        SMALL_EXE_END
