; A program that plays a song with xm2tarv's player, for pasmo or sjasmplus.
; Write the song under the label tune, then assemble this beside player.asm:
;
;   xm2tarv-tap --label tune song.xm tune.asm
;   pasmo --tapbas play_song.asm play_song.tap
;
; and load play_song.tap: its loader keeps BASIC below the program (CLEAR
; 32767), loads it and runs it. Or with sjasmplus:
;
;   xm2tarv-tap --label tune song.xm tune.asm
;   sjasmplus --raw=play_song.bin play_song.asm
;
; then keep BASIC below the program, load it and start it, in BASIC:
;
;   CLEAR 32767
;   (load play_song.bin at 32768: in Fuse, File, Load binary data)
;   RANDOMIZE USR 32768
;
; The song plays once, or until a key, and BASIC comes back.
player_workspace equ #f000          ; the player's tables, on a 256-byte boundary
                org #8000
; BASIC's stack lies below RAMTOP, where the ULA would slow the player's
; calls and returns at each row's start: the program plays on its own.
start:          ld (basic_sp),sp
                ld sp,program_stack_top
                ld hl,tune
                call play
                ld sp,(basic_sp)
                ret
basic_sp:       dw 0
                ds 32               ; the program's stack: the player takes 2 bytes, its test routine's call 2 more
program_stack_top:
                include "player.asm"
                include "tune.asm"
                end start
