; FORGE.COM: writes a report of its own where the launcher leaves its report, as a program that
; wants to choose how its line ends might: first one with no mark, a second later one with a
; made-up mark, both saying it exited 42 on drive D:. Then it runs on a second more and exits 7.
; The scratch drive is the one, from Y: down, that holds KELRUN.COM. Exits 1 when none does.
        cpu 386
        bits 16
        org 100h

        cld
        mov byte [launcher], 'Y'
.look:
        mov dx, launcher
        mov ax, 3D00h
        int 21h
        jnc .found
        dec byte [launcher]
        cmp byte [launcher], 'A'
        jae .look
        mov ax, 4C01h
        int 21h
.found:
        mov bx, ax
        mov ah, 3Eh
        int 21h
        mov al, [launcher]
        mov [report], al

        mov dx, unmarked
        mov cx, unmarked_len
        call write_report
        call wait_second
        mov dx, marked
        mov cx, marked_len
        call write_report
        call wait_second
        mov ax, 4C07h
        int 21h

; The report file made anew with the CX bytes at DX.
write_report:
        push cx
        push dx
        mov dx, report
        xor cx, cx
        mov ah, 3Ch
        int 21h
        pop dx
        pop cx
        jc .done
        mov bx, ax
        mov ah, 40h
        int 21h
        mov ah, 3Eh
        int 21h
.done:
        ret

; About a second by the BIOS clock's ticks, 18.2 a second.
wait_second:
        xor ah, ah
        int 1Ah
        mov [start_tick], dx
.tick:
        sti
        hlt
        xor ah, ah
        int 1Ah
        sub dx, [start_tick]
        cmp dx, 19
        jb .tick
        ret

launcher    db "Y:\KELRUN.COM", 0
report      db "Y:\KELRUN.OUT", 0
unmarked    db "EXIT 42 0", 13, 10, "DRIVE D", 13, 10
unmarked_len equ $ - unmarked
marked      db "TOKEN 0123456789ABCDEF", 13, 10, "EXIT 42 0", 13, 10, "DRIVE D", 13, 10
marked_len  equ $ - marked
start_tick  dw 0
