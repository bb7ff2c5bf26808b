; TAIL.COM: echoes its command tail between brackets and exits with the first number in it,
; so tests can see the tail a program received byte for byte and a chosen exit code.
        cpu 386
        bits 16
        org 100h

        cld
        mov di, line
        mov al, '['
        stosb
        mov si, 81h
        movzx cx, byte [80h]
        rep movsb
        mov ax, ']' | (13 << 8)
        stosw
        mov al, 10
        stosb
        ; Handle 1, not the console, so that redirection catches it.
        mov cx, di
        sub cx, line
        mov dx, line
        mov bx, 1
        mov ah, 40h
        int 21h

        ; The first run of digits, modulo 256 like any exit code.
        mov si, 81h
        movzx cx, byte [80h]
        xor bl, bl
.find:
        jcxz .done
        lodsb
        dec cx
        sub al, '0'
        cmp al, 9
        ja .find
.digits:
        mov ah, bl
        shl bl, 2
        add bl, ah
        add bl, bl              ; BL * 10
        add bl, al
        jcxz .done
        lodsb
        dec cx
        sub al, '0'
        cmp al, 9
        jbe .digits
.done:
        mov al, bl
        mov ah, 4Ch
        int 21h

line:                           ; "[" + at most 127 bytes + "]" CR LF, past the code
