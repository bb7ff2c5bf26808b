; HELLO.EXE: a small MZ executable with its header laid out by hand, its message and its
; code in segments of their own and one relocation, so the loader's EXE path is exercised.
; It writes a line to standard output and exits with 3.
%include "small_exe.inc"
        SMALL_EXE_HEADER
message db "hello from an EXE", 13, 10
message_len equ $ - message

        SMALL_EXE_CODE
        mov dx, message - image
        mov cx, message_len
        mov bx, 1
        mov ah, 40h
        int 21h
        mov ax, 4C03h
        int 21h

        SMALL_EXE_END
