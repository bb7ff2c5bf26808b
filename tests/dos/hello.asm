; HELLO.EXE: a small MZ executable with its header laid out by hand, its message and its
; code in segments of their own and one relocation, so the loader's EXE path is exercised.
; It writes a line to standard output and exits with 3.
        bits 16
        org 0

header:
        db "MZ"
        dw file_size % 512      ; bytes on the last page
        dw (file_size + 511) / 512
        dw 1                    ; relocations
        dw (image - header) / 16
        dw STACK_SIZE / 16      ; the stack is not in the file: memory past the image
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
message db "hello from an EXE", 13, 10
message_len equ $ - message
        align 16, db 0

code:
start:
        mov ax, 0               ; the loader adds the load segment: the message's segment
data_segment equ $ - 2
        mov ds, ax
        mov dx, message - image
        mov cx, message_len
        mov bx, 1
        mov ah, 40h
        int 21h
        mov ax, 4C03h
        int 21h
        align 16, db 0

stack_base:
file_size equ stack_base - header
STACK_SIZE equ 256
