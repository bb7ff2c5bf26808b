; The demo's GAME.EXE: a small MZ program, so the demo runs a real DOS program out of its
; archive. It greets, leaves a file in the current directory to show where it ran, and ends
; with 0.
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
greeting db "GAME.EXE: hello from a DOS program out of the archive", 13, 10
greeting_len equ $ - greeting
played_name db "PLAYED.TXT", 0
played_text db "played", 13, 10
played_len equ $ - played_text
        align 16, db 0

code:
start:
        mov ax, 0               ; the loader adds the load segment: the data's segment
data_segment equ $ - 2
        mov ds, ax
        mov dx, greeting - image
        mov cx, greeting_len
        mov bx, 1
        mov ah, 40h
        int 21h
        mov dx, played_name - image
        xor cx, cx
        mov ah, 3Ch
        int 21h
        jc .failed
        mov bx, ax
        mov dx, played_text - image
        mov cx, played_len
        mov ah, 40h
        int 21h
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h
.failed:
        mov ax, 4C01h
        int 21h
        align 16, db 0

stack_base:
file_size equ stack_base - header
STACK_SIZE equ 256
