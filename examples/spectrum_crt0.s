; The start of a C program for the ZX Spectrum, loaded as code and run with
; RANDOMIZE USR (link it first, with --no-std-crt0 and --code-loc at the
; address it is loaded at): sets up the initialised globals, calls main, and
; returns to BASIC with the ROM's IY and interrupts untouched (build the C
; with --reserve-regs-iy, as the ROM's interrupt routine needs IY).

        .module spectrum_crt0
        .globl _main
        .globl l__INITIALIZER
        .globl s__INITIALIZER
        .globl s__INITIALIZED

        .area _CODE
start:
        call gsinit
        jp _main                ; main's return goes back to BASIC

        ; The areas in the order they are laid out: code and its constants,
        ; the globals' first values, their set-up, then the RAM.
        .area _HOME
        .area _INITIALIZER
        .area _GSINIT
        .area _GSFINAL
        .area _DATA
        .area _INITIALIZED
        .area _BSEG
        .area _BSS
        .area _HEAP

        .area _GSINIT
gsinit:
        ld bc,#l__INITIALIZER   ; the globals' first values, copied to their places
        ld a,b
        or a,c
        jr z,gsinit_next
        ld de,#s__INITIALIZED
        ld hl,#s__INITIALIZER
        ldir
gsinit_next:

        .area _GSFINAL
        ret
