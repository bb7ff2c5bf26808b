; KELRUN.COM: the launcher the bridge runs inside DOSBox around every DOS program.
; DOSBox itself always ends with status 0 and hangs on corrupt executables, so this sets
; the machine up from KELRUN.IN, checks and runs the program, and leaves the outcome in
; KELRUN.OUT. It never writes to stdout or stderr: those belong to the child.
;
; Started as "KELRUN Y S" it serves a whole session: it waits for each KELRUN.IN in turn,
; refreshes DOSBox's folder listings, hands the program the environment in KELRUN.ENV and
; the files STDIN and STDOUT when they are there, and goes on waiting after each report, so
; programs left resident stay for the next one. It ends when its own memory was taken.
;
; A request may open with a line "TOKEN " and a mark of the bridge's; the report then opens
; with the same line. The scratch drive is the program's to write as well: the mark, kept in
; our own memory from before the request is removed, tells our report from one it wrote.

        cpu 386
        bits 16
        org 100h

IN_MAX     equ 2304             ; largest parameter file accepted: 26 drives fit
ENV_MAX    equ 32768            ; largest environment DOS holds
LINE_MAX   equ 127              ; longest path line accepted
TAIL_MAX   equ 126              ; longest command tail DOS can pass
TOKEN_MAX  equ 32               ; longest mark a request may carry
DRIVES_MAX equ 26
LINES_MAX  equ 3 + DRIVES_MAX
FCB_SIZE   equ 37
ERR_DATA   equ 13               ; "invalid data": a malformed parameter file
ERR_DRIVE  equ 15               ; "invalid drive"
ERR_FORMAT equ 11               ; "invalid format": an executable DOSBox would choke on
ERR_MEMORY equ 8                ; "insufficient memory": a .COM image too big for a segment

section .text

start:
        cld
        mov sp, stack_top
        ; A .COM owns all free memory; give back what lies beyond our stack so the child fits.
        mov bx, end_of_image + 15
        shr bx, 4
        mov ah, 4Ah
        int 21h

        ; Ctrl-C while we work would end us before KELRUN.OUT is written: ignore it here.
        mov ax, 3523h
        int 21h
        mov [old_break], bx
        mov [old_break+2], es
        push cs
        pop es
        call ignore_breaks
        ; The programs' DOS calls pass through our hook, which writes out at once what they
        ; write to standard output.
        mov ax, 3521h
        int 21h
        mov [old_dos], bx
        mov [old_dos+2], es
        push cs
        pop es
        mov dx, dos_hook
        mov ax, 2521h
        int 21h

        ; The scratch drive is the first letter of our tail; without one, the current drive.
        mov si, 81h
.skip_blank:
        lodsb
        cmp al, ' '
        je .skip_blank
        cmp al, 9
        je .skip_blank
        call upper_letter
        jnc .have_scratch
        mov ah, 19h
        int 21h
        add al, 'A'
        dec si                  ; back on what was no letter, perhaps the tail's CR
.have_scratch:
        mov di, scratch_names
        mov cx, SCRATCH_NAMES
.name_letter:
        mov bx, [di]
        mov [bx], al
        add di, 2
        loop .name_letter
        ; "S" after the letter asks for a session, "K" for the keys the bridge feeds.
.skip_to_mode:
        lodsb
        cmp al, 13
        je .mode_known
        and al, 0DFh
        cmp al, 'K'
        jne .not_keys
        mov byte [feed], 1
        jmp .skip_to_mode
.not_keys:
        cmp al, 'S'
        jne .skip_to_mode
        mov byte [session], 1
        jmp .skip_to_mode
.mode_known:
        cmp byte [feed], 0
        je .no_feed
        call start_feed
.no_feed:
        cmp byte [session], 0
        je read_request
        ; Loaded high, we leave DOS's allocations as a program started at its prompt finds
        ; them: the upper memory unlinked, the lowest block first.
        mov ax, 5803h
        xor bx, bx
        int 21h
        mov ax, 5801h
        xor bx, bx
        int 21h
        ; Our own standard handles, put back after each program.
        xor bx, bx
        mov ah, 45h
        int 21h
        mov [own_in], ax
        mov bx, 1
        mov ah, 45h
        int 21h
        mov [own_out], ax
        call checksum
        mov [code_sum], ax

; ---- wait for the next request ----------------------------------------------------------

next_request:
        mov sp, stack_top
        mov byte [wanted], 0
        xor ax, ax
        mov [drive_count], ax
        mov [ran], al
        mov [exec_env], ax
        mov [token_len], al
        mov word [exec_tail], command_tail
.poll:
        mov dx, in_name
        mov ax, 3D00h
        int 21h
        jnc have_request
        ; Nothing yet: sleep a millisecond, taking interrupts meanwhile.
        mov ah, 86h
        xor cx, cx
        mov dx, 1000
        int 15h
        jnc .poll
        sti
        hlt
        jmp .poll

; ---- read and split the parameter file ------------------------------------------------

read_request:
        mov dx, in_name
        mov ax, 3D00h
        int 21h
        jc setup_file_error
have_request:
        mov bx, ax
        mov ah, 3Fh
        mov cx, IN_MAX + 1      ; one byte more than allowed tells a file that is too long
        mov dx, in_buf
        int 21h
        pushf
        push ax
        mov ah, 3Eh
        int 21h
        pop ax
        popf
        jc setup_file_error
        cmp byte [session], 0
        je .read
        ; Taken: the next request is the next file of that name. The listings the emulator
        ; keeps are read anew, so files the host made or removed meanwhile are seen.
        push ax
        mov dx, in_name
        mov ah, 41h
        int 21h
        jnc .taken
        mov byte [last_line], 1 ; a request that stays would run again: end after this one
.taken:
        call rescan
        pop ax
.read:
        mov si, in_buf
        mov dx, si
        add dx, ax              ; end of the data
        ; The mark first, so that even a refusal of the request is known for ours.
        call read_token
        jc setup_file_bad
        cmp ax, IN_MAX
        ja setup_file_bad

        ; Each line becomes an ASCIIZ string in place; lines holds (start, length) pairs.
        mov bx, lines
        xor bp, bp              ; lines kept
.next_line:
        cmp si, dx
        jae .split_done
        mov di, si
.scan:
        cmp si, dx
        jae .line_end
        cmp byte [si], 10
        je .line_end
        inc si
        jmp .scan
.line_end:
        mov cx, si
        sub cx, di
        jcxz .terminate
        cmp byte [si-1], 13     ; CR LF or LF alone
        jne .terminate
        dec cx
.terminate:
        push di
        add di, cx
        mov byte [di], 0        ; at the CR, the LF or just past the data: inside in_buf
        pop di
        inc si
        cmp bp, 3
        jb .keep                ; the tail may be empty
        jcxz .next_line         ; blank lines among the drives do not count
.keep:
        cmp bp, LINES_MAX
        jae setup_file_bad
        mov [bx], di
        mov [bx+2], cx
        add bx, 4
        inc bp
        jmp .next_line
.split_done:
        cmp bp, 3
        jb setup_file_bad

        ; Line 1: the program; line 2: the tail; line 3: the drive letter, colon optional.
        mov cx, [lines+2]
        test cx, cx
        jz setup_file_bad
        cmp cx, LINE_MAX
        ja setup_file_bad
        cmp word [lines+6], TAIL_MAX
        ja setup_file_bad
        mov si, [lines+8]
        mov cx, [lines+10]
        cmp cx, 2
        ja setup_file_bad
        jb .drive_letter
        cmp byte [si+1], ':'
        jne setup_file_bad
.drive_letter:
        test cx, cx
        jz setup_file_bad
        mov al, [si]
        call upper_letter
        jc setup_file_bad
        mov [current_drive], al

        ; Lines 4...: "X:" and a directory. Note every drive first, so that the report
        ; covers them all even when setting one of them fails.
        lea cx, [bp-3]
        mov [drive_count], cx
        mov bx, lines+12
        mov di, drives
.check_drive_line:
        jcxz .set_directories
        mov si, [bx]
        cmp word [bx+2], LINE_MAX
        ja setup_file_bad       ; too long to quote in the report
        cmp word [bx+2], 2
        jb .malformed_drive_line
        cmp byte [si+1], ':'
        jne .malformed_drive_line
        mov al, [si]
        call upper_letter
        jc .malformed_drive_line
        stosb
        add bx, 4
        dec cx
        jmp .check_drive_line
.malformed_drive_line:
        sub di, drives
        mov [drive_count], di   ; only the lines before it are known
        mov ax, ERR_DATA
        jmp setup_failed

; ---- set the machine up ---------------------------------------------------------------

.set_directories:
        mov cx, [drive_count]
        mov bx, lines+12
.set_directory:
        jcxz .set_drive
        mov dx, [bx]
        mov ah, 3Bh
        int 21h
        jnc .directory_set
        mov si, [bx]
        jmp setup_failed
.directory_set:
        add bx, 4
        dec cx
        jmp .set_directory
.set_drive:
        ; 0Eh reports nothing; only 19h tells whether the drive exists.
        mov dl, [current_drive]
        sub dl, 'A'
        mov ah, 0Eh
        int 21h
        mov ah, 19h
        int 21h
        cmp al, dl
        je check_program
        mov ax, ERR_DRIVE
        mov si, [lines+8]
        jmp setup_failed

; ---- check the program before DOSBox's loader sees it ---------------------------------

check_program:
        mov dx, [lines]
        mov ax, 3D00h
        int 21h
        jc load_failed
        mov bx, ax
        mov ax, 4202h
        xor cx, cx
        xor dx, dx
        int 21h
        jc .io_failed
        mov [file_size], ax
        mov [file_size+2], dx
        mov ax, 4200h
        xor cx, cx
        xor dx, dx
        int 21h
        jc .io_failed
        mov ah, 3Fh
        mov cx, 1Ch
        mov dx, header
        int 21h
        jc .io_failed
        mov [header_len], ax
        mov ah, 3Eh
        int 21h

        cmp word [header_len], 2
        jb .not_mz
        mov ax, [header]
        cmp ax, 'MZ'
        je .mz
        cmp ax, 'ZM'
        jne .not_mz
.mz:
        cmp word [header_len], 1Ch
        jb bad_format
        mov cx, [header+2]      ; bytes on the last page
        cmp cx, 512
        jae bad_format
        mov ax, [header+4]      ; pages
        test ax, ax
        jz bad_format
        dec ax
        mov bx, 512
        mul bx
        test cx, cx
        jnz .last_page
        mov cx, 512
.last_page:
        add ax, cx
        adc dx, 0
        mov bx, file_size
        call above              ; a truncated file
        jc bad_format
        mov [image_size], ax
        mov [image_size+2], dx
        mov ax, [header+8]      ; header paragraphs
        mov bx, 16
        mul bx
        mov bx, image_size
        call above
        jc bad_format
        mov ax, [header+6]      ; relocation count
        mov bx, 4
        mul bx
        add ax, [header+18h]    ; relocation table offset
        adc dx, 0
        mov bx, file_size
        call above
        jc bad_format
        jmp run_program

.io_failed:
        push ax
        mov ah, 3Eh
        int 21h
        pop ax
        jmp load_failed

.not_mz:
        ; Without the signature DOS would run an .EXE as a .COM image: refuse that.
        mov si, [lines]
        add si, [lines+2]
        cmp word [lines+2], 4
        jb .com_image
        cmp byte [si-4], '.'
        jne .com_image
        mov ax, [si-3]
        and ax, 0DFDFh
        cmp ax, 'EX'
        jne .com_image
        mov al, [si-1]
        and al, 0DFh
        cmp al, 'E'
        je bad_format
.com_image:
        mov ax, [file_size]
        mov dx, [file_size+2]
        mov cx, ax
        or cx, dx
        jz bad_format
        test dx, dx
        jnz .com_too_big
        cmp ax, 0FF00h
        jbe run_program
.com_too_big:
        mov ax, ERR_MEMORY
        jmp bad

; ---- run it ---------------------------------------------------------------------------

run_program:
        mov si, [lines+4]
        mov cx, [lines+6]
        mov di, command_tail
        mov al, cl
        stosb
        rep movsb
        mov al, 13
        stosb

        ; The two FCBs are parsed from the tail, as the command interpreter does.
        mov di, fcb1
        mov cx, 2 * FCB_SIZE
        xor al, al
        rep stosb
        mov si, command_tail + 1
        mov di, fcb1
        mov ax, 2901h
        int 21h
        mov di, fcb2
        mov ax, 2901h
        int 21h

        mov [exec_tail+2], cs
        mov [exec_fcb1+2], cs
        mov [exec_fcb2+2], cs

        ; The child inherits the Ctrl-C vector: give it the original, so it can be broken.
        push ds
        lds dx, [old_break]
        mov ax, 2523h
        int 21h
        pop ds

        call hand_over_files
        mov dx, [lines]
        call execute
        call take_back_files
        jc load_failed

        mov ah, 4Dh
        int 21h
        mov [exit_code], al
        mov byte [ran], 1
        call begin_report
        mov si, s_exit
        call put_str
        push ax                 ; AL = code, AH = how it ended
        xor ah, ah
        call put_num
        mov al, ' '
        stosb
        pop ax
        mov al, ah
        xor ah, ah
        call put_num
        call put_crlf
        cmp byte [session], 0
        je report
        ; A program that freed or overwrote our memory ends the session: we would be next.
        call checksum
        cmp ax, [code_sum]
        jne .damaged
        mov ax, cs
        dec ax
        mov es, ax
        mov ax, cs
        cmp [es:1], ax
        push cs
        pop es
        je report
.damaged:
        mov byte [damaged], 1
        mov si, s_damaged
        call put_str
        call put_crlf
        jmp report

; ---- outcomes: each writes the first line of the report, then reports -----------------

setup_file_bad:
        mov ax, ERR_DATA
setup_file_error:
        mov si, in_name + 3     ; "KELRUN.IN"
setup_failed:                   ; AX = error, SI = the line at fault
        call begin_report
        push si
        mov si, s_setup
        call put_str
        call put_num
        mov al, ' '
        stosb
        pop si
        call put_str
        call put_crlf
        jmp report

bad_format:
        mov ax, ERR_FORMAT
bad:
        mov si, s_bad
        jmp failed
load_failed:
        mov si, s_load
failed:                         ; AX = error, SI = the word
        call begin_report
        call put_str
        call put_num
        call put_crlf

; ---- the machine as the program left it -----------------------------------------------

report:
        mov sp, stack_top
        call ignore_breaks
        mov si, s_drive
        call put_str
        mov ah, 19h
        int 21h
        add al, 'A'
        stosb
        call put_crlf

        mov bx, drives
        mov cx, [drive_count]
.next_drive:
        jcxz .write
        mov al, [bx]
        stosb
        mov al, ':'
        stosb
        mov dl, [bx]
        sub dl, 'A' - 1
        mov si, dir_buf
        mov ah, 47h
        int 21h
        jc .unknown
        mov al, '\'
        stosb
        call put_str
        jmp .drive_done
.unknown:
        mov al, '?'
        stosb
.drive_done:
        call put_crlf
        inc bx
        dec cx
        jmp .next_drive

.write:
        mov dx, out_name
        xor cx, cx
        mov ah, 3Ch
        int 21h
        jc .quit
        mov bx, ax
        mov cx, di
        sub cx, out_buf
        mov dx, out_buf
        mov ah, 40h
        int 21h
        mov ah, 3Eh
        int 21h
.quit:
        cmp byte [session], 0
        je .last
        mov al, [damaged]
        or al, [last_line]
        jz next_request
.last:
        ; The same code as the program's, so DOSBox's errorlevel agrees.
        mov al, 255
        cmp byte [ran], 0
        je .end
        mov al, [exit_code]
.end:
        push ax
        push ds
        lds dx, [old_dos]
        mov ax, 2521h
        int 21h
        pop ds
        cmp byte [feed], 0
        je .unhooked
        push ds
        lds dx, [old_keys]
        mov ax, 2516h
        int 21h
        pop ds
.unhooked:
        pop ax
        mov ah, 4Ch
        int 21h

; ---- helpers --------------------------------------------------------------------------

; Runs the program named at DX with exec_block; carry and AX as DOS's load-and-run left them.
execute:
        mov [saved_sp], sp
        mov [saved_ss], ss
        mov bx, exec_block
        mov ax, 4B00h
        int 21h
        ; Only CS:IP is sure to survive the child. None of these touch the flags.
        cli
        mov ss, [cs:saved_ss]
        mov sp, [cs:saved_sp]
        sti
        push cs
        pop ds
        push cs
        pop es
        cld
        ret

; DOSBox's RESCAN, with its message sent nowhere, empties the listings of every drive.
rescan:
        mov dx, nul_name
        mov ax, 3D01h
        int 21h
        jc .done
        mov cx, 1
        call force_handle
        mov word [exec_tail], rescan_tail
        mov dx, rescan_name
        call execute
        mov word [exec_tail], command_tail
        mov bx, [own_out]
        mov cx, 1
        mov ah, 46h
        int 21h
.done:
        ret

; The handle in AX takes the place of handle CX and is closed.
force_handle:
        mov bx, ax
        mov ah, 46h
        int 21h
        mov ah, 3Eh
        int 21h
        ret

; In a session, before the program: STDIN and STDOUT of the scratch drive when the bridge left them, and
; the environment of KELRUN.ENV in a block of its own.
hand_over_files:
        cmp byte [session], 0
        je .done
        mov dx, stdin_name
        mov ax, 3D00h
        int 21h
        jc .output
        xor cx, cx
        call force_handle
.output:
        mov dx, stdout_name
        mov ax, 3D01h
        int 21h
        jc .environment
        mov cx, 1
        call force_handle
.environment:
        mov dx, env_name
        mov ax, 3D00h
        int 21h
        jc .done
        mov bx, ax
        mov ax, 4202h
        xor cx, cx
        xor dx, dx
        int 21h
        jc .close
        test dx, dx
        jnz .close
        cmp ax, ENV_MAX
        ja .close
        mov si, ax              ; the size
        mov ax, 4200h
        xor dx, dx
        int 21h
        jc .close
        ; In upper memory where there is room, so the program keeps the conventional memory.
        push bx
        mov ax, 5803h
        mov bx, 1
        int 21h
        mov ax, 5801h
        mov bx, 80h
        int 21h
        mov bx, si
        add bx, 15
        shr bx, 4
        mov ah, 48h
        int 21h
        pushf
        push ax
        mov ax, 5801h
        xor bx, bx
        int 21h
        mov ax, 5803h
        xor bx, bx
        int 21h
        pop ax
        popf
        pop bx
        jc .close
        mov [exec_env], ax
        push ds
        mov ds, ax
        xor dx, dx
        mov cx, si
        mov ah, 3Fh
        int 21h
        pop ds
.close:
        mov ah, 3Eh
        int 21h
.done:
        ret

; In a session, after the program: our own handles back, the environment's block given
; back. Keeps the flags and AX of the load.
take_back_files:
        pushf
        push ax
        cmp byte [session], 0
        je .kept
        mov ax, [own_in]
        xor cx, cx
        mov bx, ax
        mov ah, 46h
        int 21h
        mov bx, [own_out]
        mov cx, 1
        mov ah, 46h
        int 21h
        mov ax, [exec_env]
        test ax, ax
        jz .kept
        mov es, ax
        mov ah, 49h
        int 21h
        push cs
        pop es
        mov word [exec_env], 0
.kept:
        pop ax
        popf
        ret

; A first line "TOKEN " and 1 to TOKEN_MAX characters, in the data from SI to DX: the mark is
; copied to token and SI moved past its line. Carry set when the line is there but malformed.
; Keeps AX and DX.
read_token:
        push ax
        push cx
        push di
        mov cx, dx
        sub cx, si
        cmp cx, 6
        jb .none
        cmp dword [si], 'TOKE'
        jne .none
        cmp word [si+4], 'N '
        jne .none
        lea di, [si+6]
.scan:
        cmp di, dx
        jae .line_end
        mov al, [di]
        cmp al, 13
        je .line_end
        cmp al, 10
        je .line_end
        inc di
        jmp .scan
.line_end:
        mov cx, di
        sub cx, si
        sub cx, 6
        jz .malformed
        cmp cx, TOKEN_MAX
        ja .malformed
        mov [token_len], cl
        push di
        add si, 6
        mov di, token
        rep movsb
        pop si
        cmp si, dx              ; past CR LF, or LF alone
        jae .none
        cmp byte [si], 13
        jne .lf
        inc si
        cmp si, dx
        jae .none
.lf:
        cmp byte [si], 10
        jne .none
        inc si
.none:
        clc
        jmp .done
.malformed:
        stc
.done:
        pop di
        pop cx
        pop ax
        ret

; Starts the report at out_buf with the request's mark, when it had one; DI past it. Keeps AX
; and SI.
begin_report:
        push ax
        push cx
        push si
        mov di, out_buf
        movzx cx, byte [token_len]
        jcxz .done
        mov si, s_token
        call put_str
        mov si, token
        rep movsb
        call put_crlf
.done:
        pop si
        pop cx
        pop ax
        ret

; A sum of the words of our code and constants, to tell whether a program wrote over them.
checksum:
        mov si, start
        xor ax, ax
.word:
        add ax, [si]
        add si, 2
        cmp si, constants_end
        jb .word
        ret

ignore_breaks:
        mov dx, break_handler
        mov ax, 2523h
        int 21h
        ret

break_handler:                  ; IRET makes DOS carry on with the interrupted call
        iret

; INT 21h while the programs run. DOSBox keeps what a program writes to a file in a buffer of
; its own until the buffer fills or the file closes, so the bridge, which passes standard output
; on as the file grows, would show a prompt without a line end only once the program ended, and
; a write of no bytes (which sets the file's end where it stands) would find its bytes not yet
; there and leave zeros in their place. So what a call writes to standard output is written out
; after it, and before a write of no bytes: the file always holds every byte written.
dos_hook:
        cmp ah, 02h             ; a character
        je .output
        cmp ah, 09h             ; a string
        je .output
        cmp ah, 06h             ; a character, unless DL asks for a key
        jne .not_direct
        cmp dl, 0FFh
        jne .output
.not_direct:
        cmp ah, 40h             ; a write to a handle: standard output's
        jne .pass
        cmp bx, 1
        jne .pass
        jcxz .ending            ; no bytes: the file ends here, what came before must be in
.written_out:
        pushf
        call far [cs:old_dos]
        pushf
        call commit_output
        popf
        retf 2                  ; with the flags the write left
.ending:
        call commit_output
        jmp .written_out
.output:
        pushf
        call far [cs:old_dos]
        call commit_output
        iret
.pass:
        jmp far [cs:old_dos]

; ---- the keys the bridge feeds -----------------------------------------------------------
; Without a window the emulator has no keyboard of its own. When a program asks the BIOS for a
; key and none is there, the launcher says so in WANTKEYS once; from then on the bridge appends
; what is typed in the terminal to KEYS, a character and a scan code a key, and the BIOS call
; takes them from there into the keyboard buffer. DOS's reads of the console go through the same
; BIOS call in the emulator, so they get the keys too. Keys typed while no program asks stay in
; the terminal for the interpreter.

start_feed:
        mov dx, keys_name
        mov ax, 3D00h
        int 21h
        jc .none
        mov [keys_handle], ax
        mov dx, want_name
        mov ax, 3D01h
        int 21h
        jc .none
        mov [want_handle], ax
        mov ah, 51h
        int 21h
        mov [own_psp], bx
        mov ax, 3516h
        int 21h
        mov [old_keys], bx
        mov [old_keys+2], es
        push cs
        pop es
        mov dx, key_hook
        mov ax, 2516h
        int 21h
        ret
.none:
        mov byte [feed], 0
        ret

key_hook:
        cmp ah, 00h
        je .wait
        cmp ah, 10h
        je .wait
        cmp ah, 01h
        je .peek
        cmp ah, 11h
        je .peek
        jmp far [cs:old_keys]
.peek:
        call fetch_keys
        jmp far [cs:old_keys]
.wait:
        call fetch_keys
        push ax
        or ah, 01h              ; 00h asks 01h, 10h asks 11h
        pushf
        call far [cs:old_keys]
        pop ax
        jnz .have
        sti
        hlt                     ; the next tick, and look again
        jmp .wait
.have:
        jmp far [cs:old_keys]

; Moves the keys the bridge has added since the last look into the keyboard buffer, as many as
; it takes, and says once that keys are wanted when the buffer is empty and none came; every
; register and flag as it was. The files are used as the launcher's own, under its process, and
; KEYS is sought first, so what the bridge added after its end was met is read.
fetch_keys:
        pushf
        pusha
        push ds
        push es
        push cs
        pop ds
        mov ah, 51h
        int 21h
        mov [their_psp], bx
        mov ah, 50h
        mov bx, [own_psp]
        int 21h
        mov cx, 8               ; keys at one look at most
.next:
        push cx
        mov ax, 4201h
        mov bx, [keys_handle]
        xor cx, cx
        xor dx, dx
        int 21h
        mov ah, 3Fh
        mov bx, [keys_handle]
        mov cx, 2
        mov dx, key_pair
        int 21h
        pop cx
        jc .none_came
        cmp ax, 2
        jne .none_came
        push cx
        mov cl, [key_pair]
        mov ch, [key_pair+1]
        mov ah, 05h
        pushf
        call far [cs:old_keys]
        pop cx
        jnc .stored
        ; The buffer is full: the key waits in the file for the next look.
        mov ax, 4201h
        mov bx, [keys_handle]
        mov cx, 0FFFFh
        mov dx, 0FFFEh
        int 21h
        jmp .back
.stored:
        loop .next
        jmp .back
.none_came:
        cmp byte [wanted], 0
        jne .back
        mov ah, 01h             ; no key waiting in the buffer either?
        pushf
        call far [cs:old_keys]
        jnz .back
        mov byte [wanted], 1
        mov ah, 40h
        mov bx, [want_handle]
        mov cx, 1
        mov dx, key_pair
        int 21h
        mov ax, 4201h           ; out of the emulator's buffer, for the bridge to see
        xor cx, cx
        xor dx, dx
        int 21h
.back:
        mov ah, 50h
        mov bx, [their_psp]
        int 21h
        pop es
        pop ds
        popa
        popf
        ret

; Commits standard output; every register and flag as it was. DOSBox's commit-file call does
; nothing, but a seek writes its buffer out, so the commit is a seek by nothing from where the
; file stands.
commit_output:
        pushf
        push ax
        push bx
        push cx
        push dx
        mov ax, 4201h
        mov bx, 1
        xor cx, cx
        xor dx, dx
        pushf
        call far [cs:old_dos]
        pop dx
        pop cx
        pop bx
        pop ax
        popf
        ret

; AL upper-cased; carry set unless it is a letter.
upper_letter:
        cmp al, 'a'
        jb .upper
        cmp al, 'z'
        ja .upper
        sub al, 'a' - 'A'
.upper:
        cmp al, 'A'
        jb .no
        cmp al, 'Z'
        ja .no
        clc
        ret
.no:
        stc
        ret

; Carry set when DX:AX is above the double word at BX.
above:
        cmp dx, [bx+2]
        jne .high
        cmp [bx], ax
        ret
.high:
        cmp [bx+2], dx
        ret

; The ASCIIZ string at SI, without its NUL, to DI; AX is kept for the number after it.
put_str:
        push ax
.char:
        lodsb
        test al, al
        jz .done
        stosb
        jmp .char
.done:
        pop ax
        ret

; AX in decimal to DI.
put_num:
        push ax
        push bx
        push cx
        push dx
        mov bx, 10
        xor cx, cx
.digit:
        xor dx, dx
        div bx
        push dx
        inc cx
        test ax, ax
        jnz .digit
.out:
        pop ax
        add al, '0'
        stosb
        loop .out
        pop dx
        pop cx
        pop bx
        pop ax
        ret

put_crlf:
        mov ax, 0A0Dh
        stosw
        ret

section .data

in_name     db "Y:\KELRUN.IN", 0
out_name    db "Y:\KELRUN.OUT", 0
env_name    db "Y:\KELRUN.ENV", 0
stdin_name  db "Y:\STDIN", 0
stdout_name db "Y:\STDOUT", 0
keys_name   db "Y:\KEYS", 0
want_name   db "Y:\WANTKEYS", 0
scratch_names dw in_name, out_name, env_name, stdin_name, stdout_name, keys_name, want_name
SCRATCH_NAMES equ ($ - scratch_names) / 2
nul_name    db "NUL", 0
rescan_name db "Z:\RESCAN.COM", 0
rescan_tail db 3, " /A", 13
s_exit      db "EXIT ", 0
s_load      db "LOAD ", 0
s_bad       db "BAD ", 0
s_setup     db "SETUP ", 0
s_drive     db "DRIVE ", 0
s_damaged   db "DAMAGED", 0
s_token     db "TOKEN ", 0
            align 2
constants_end:

; Environment segment 0: the child gets a copy of ours.
exec_block:
exec_env    dw 0
exec_tail   dw command_tail, 0
exec_fcb1   dw fcb1, 0
exec_fcb2   dw fcb2, 0
drive_count dw 0
ran         db 0
session     db 0
damaged     db 0
last_line   db 0
feed        db 0                ; the bridge feeds keys
wanted      db 0                ; WANTKEYS was written for this request
token_len   db 0                ; the request's mark, none when 0

; Memory past the file is not cleared by DOS: everything here is written before it is read.
section .bss

old_break     resd 1
old_dos       resd 1
old_keys      resd 1
keys_handle   resw 1
want_handle   resw 1
own_psp       resw 1
their_psp     resw 1
key_pair      resb 2
own_in        resw 1
own_out       resw 1
code_sum      resw 1
saved_sp      resw 1
saved_ss      resw 1
exit_code     resb 1
current_drive resb 1
file_size     resd 1
image_size    resd 1
header_len    resw 1
header        resb 1Ch
lines         resw 2 * LINES_MAX
drives        resb DRIVES_MAX
command_tail  resb 128
fcb1          resb FCB_SIZE
fcb2          resb FCB_SIZE
dir_buf       resb 64
token         resb TOKEN_MAX
out_buf       resb 2048
in_buf        resb IN_MAX + 2
              resb 512
stack_top:
end_of_image:
