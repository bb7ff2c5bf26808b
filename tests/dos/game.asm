; GAME.EXE: an MZ executable that behaves as a small game does at the end of a session: it
; says so on standard output, saves its state in the current directory and exits with 5.
        bits 16
        org 0

header:
        db "MZ"
        dw file_size % 512      ; bytes on the last page
        dw (file_size + 511) / 512
        dw 1                    ; relocations
        dw (image - header) / 16
        dw STACK_SIZE / 16
        dw 0FFFFh
        dw (stack_base - image) / 16
        dw STACK_SIZE
        dw 0                    ; checksum, unused
        dw start - code
        dw (code - image) / 16
        dw relocations - header
        dw 0                    ; overlay
relocations:
        dw data_segment - code, (code - image) / 16
        align 16, db 0

image:
message db "game over, saving", 13, 10
message_len equ $ - message
save_name db "SAVED.GAM", 0
save_text db "level 3", 13, 10
save_len equ $ - save_text
        align 16, db 0

code:
start:
        mov ax, 0               ; the loader adds the load segment: the data's segment
data_segment equ $ - 2
        mov ds, ax
        mov dx, message - image
        mov cx, message_len
        mov bx, 1
        mov ah, 40h
        int 21h
        mov dx, save_name - image
        xor cx, cx
        mov ah, 3Ch
        int 21h
        jc .failed
        mov bx, ax
        mov dx, save_text - image
        mov cx, save_len
        mov ah, 40h
        int 21h
        mov ah, 3Eh
        int 21h
        mov ax, 4C05h
        int 21h
.failed:
        mov ax, 4C01h
        int 21h
        align 16, db 0

stack_base:
file_size equ stack_base - header
STACK_SIZE equ 256
