; HANG.EXE: an MZ program that never ends, for runs that must be stopped or killed.
%include "small_exe.inc"
        SMALL_EXE_HEADER
        SMALL_EXE_CODE
        jmp $
        SMALL_EXE_END
