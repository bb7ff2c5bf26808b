; SHOWTEXT.EXE: a known text screen, straight into video memory: every cell a blank in blue, the
; first cell a yellow "A" on red, the first cell of the second row a blank in green; then it waits
; for ever, as a program that shows its screen does.
%include "small_exe.inc"
        SMALL_EXE_HEADER
        SMALL_EXE_CODE
        cld
        mov ax, 0B800h
        mov es, ax
        xor di, di
        mov cx, 80 * 25
        mov ax, 1F20h           ; a blank, white on blue
        rep stosw
        mov word [es:0], 4E41h  ; "A", yellow on red
        mov word [es:160], 2020h ; a blank on green
.wait:
        sti
        hlt
        jmp .wait

        SMALL_EXE_END
