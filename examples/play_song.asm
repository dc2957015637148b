; Plays a song on the ZX Spectrum with xm2tarv's player, then returns to
; BASIC. With player.asm (/usr/share/xm2tarv) beside it:
;
;   xm2tarv example.xm                              (the song: example.asm)
;   pasmo --tapbas play_song.asm play_song.tap
;
; LOAD "" then plays the song once, or until a key, and once more, when only
; SPACE stops it.

player_workspace equ #f000      ; the player's tables: 2330 bytes on a 256-byte boundary

                org #8000
                ld hl,module
                call play               ; once; a key stops it
                ld hl,module
                ld a,0                  ; 0 once, 1 over and over
                ld bc,#7f01             ; the half-row of SPACE, and SPACE
                call play_with
                ret

                include "player.asm"
                include "example.asm"
