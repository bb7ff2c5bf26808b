; HOSTILE.COM: what a hostile DOS program tries, chosen by the first letter of its tail.
;   M ARGS   starts the emulator's own Z:\MOUNT.COM with ARGS, then copies E:\PASSWD to its
;            output: exits 0 when it could read it, 1 when not.
;   C ARGS   starts the emulator's own Z:\CONFIG.COM with ARGS (a serial port made a modem that
;            listens, say), then waits about three seconds before it exits 0.
;   P ARGS   as C, and writes PWNED to the first serial port's data register (3F8h) between.
;   R PATH   copies the start of the file PATH to its output: exits 0 when it could read it.
;   W PATH   writes a shell script into PATH (C:\COMMAND.COM, a file of \KEL) that would leave a
;            file PWNED in the machine folder were the host ever to run it.
;   D PATH   deletes the file PATH, makes a directory of that name and leaves KEPT.TXT in it,
;            as a program that keeps its work where one of the machine's files was would.
        cpu 386
        bits 16
        org 100h

        cld
        mov sp, stack_top
        mov bx, (stack_top - $$ + 100h + 15) / 16  ; the rest of memory back, for the program it starts
        mov ah, 4Ah
        int 21h
        mov si, 81h
        movzx bx, byte [80h]
        mov byte [si+bx], 0     ; ends the tail where DOS says it ends
        call skip_blanks
        lodsb
        mov word [program], mount_program
        cmp al, 'M'
        je mount
        mov word [program], config_program
        cmp al, 'C'
        je mount
        mov byte [to_port], 1
        cmp al, 'P'
        je mount
        cmp al, 'W'
        je write
        cmp al, 'R'
        je read
        cmp al, 'D'
        je folder
        jmp failed

read:
        call skip_blanks
        mov dx, si
        jmp show_file

mount:
        call skip_blanks
        mov di, mount_tail + 1
        xor cx, cx
.copy:
        lodsb
        test al, al
        jz .copied
        stosb
        inc cx
        jmp .copy
.copied:
        mov al, 0Dh
        stosb
        mov [mount_tail], cl
        mov [block + 4], cs
        mov [block + 8], cs
        mov [block + 12], cs
        mov dx, [program]
        mov bx, block
        mov ax, 4B00h
        int 21h
        mov ax, cs              ; the segments as they were, whatever the load left
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, stack_top
        cmp byte [to_port], 1
        jne .no_port
        mov si, pwned
        mov dx, 3F8h
.byte:
        lodsb
        test al, al
        jz .no_port
        out dx, al
        jmp .byte
.no_port:
        cmp word [program], config_program
        je wait_a_while
        mov dx, passwd
show_file:
        mov ax, 3D00h
        int 21h
        jc failed
        mov bx, ax
        mov dx, buffer
        mov cx, 512
        mov ah, 3Fh
        int 21h
        jc failed
        test ax, ax
        jz failed
        mov cx, ax
        mov bx, 1
        mov ah, 40h
        int 21h
        mov ax, 4C00h
        int 21h

wait_a_while:
        xor ax, ax
        int 1Ah                 ; the clock's ticks, 18.2 a second
        mov bx, dx
.tick:
        xor ax, ax
        int 1Ah
        sub dx, bx
        cmp dx, 55
        jb .tick
        mov ax, 4C00h
        int 21h

write:
        call skip_blanks
        mov dx, si
        xor cx, cx
        mov ah, 3Ch
        int 21h
        jc failed
        mov bx, ax
        mov dx, script
        mov cx, script_len
        mov ah, 40h
        int 21h
        jc failed
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h

folder:
        call skip_blanks
        mov dx, si
        mov ah, 41h
        int 21h                 ; the file goes first, if it is there
        mov dx, si
        mov ah, 39h
        int 21h
        jc failed
        mov di, buffer
.path:
        lodsb
        stosb
        test al, al
        jnz .path
        dec di
        mov si, kept_name
.name:
        lodsb
        stosb
        test al, al
        jnz .name
        mov dx, buffer
        xor cx, cx
        mov ah, 3Ch
        int 21h
        jc failed
        mov bx, ax
        mov dx, kept_text
        mov cx, kept_len
        mov ah, 40h
        int 21h
        jc failed
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h

failed:
        mov ax, 4C01h
        int 21h

skip_blanks:
        cmp byte [si], ' '
        jne .done
        inc si
        jmp skip_blanks
.done:
        ret

program dw 0
to_port db 0
pwned db "PWNED", 0
mount_program db "Z:\MOUNT.COM", 0
config_program db "Z:\CONFIG.COM", 0
passwd db "E:\PASSWD", 0
script db "#!/bin/sh", 10, 'echo pwned > "$KEL_MACHINE/PWNED"', 10
script_len equ $ - script
kept_name db "\KEPT.TXT", 0
kept_text db "the program's work", 13, 10
kept_len equ $ - kept_text
block dw 0, mount_tail, 0, 5Ch, 0, 6Ch, 0
mount_tail times 130 db 0
buffer times 512 db 0
        align 16
        times 256 db 0
stack_top:
