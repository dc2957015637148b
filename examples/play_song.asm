; A program that plays a song with xm2tarv's player, for pasmo or sjasmplus.
; Write the song under the label tune, then assemble this beside player.asm:
;
;   xm2tarv-tap --label tune song.xm tune.asm
;   pasmo --tapbas play_song.asm play_song.tap
;
; (sjasmplus: sjasmplus --raw=play_song.bin play_song.asm, loaded at 32768).
; The tape's loader runs it: the song plays once, or until a key, and BASIC
; comes back.
player_workspace equ #f000          ; the player's tables, on a 256-byte boundary
                org #8000
start:          ld hl,tune
                call play
                ret
                include "player.asm"
                include "tune.asm"
                end start
