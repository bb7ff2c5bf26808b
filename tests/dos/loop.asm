; LOOP.COM: never ends and never calls DOS, for the tests of breaking and timing out.
        bits 16
        org 100h

        jmp $
