/* A program in C that plays a song with xm2tarv's player, for SDCC. Write
   the player (its code at 0xc000) and the song under the name tune, then
   build this beside xm2tarv.h:

     xm2tarv-tap --org 0xc000 song.xm xm2tarv_player.c
     xm2tarv-tap --label tune song.xm tune.h
     sdcc -mz80 --reserve-regs-iy -c xm2tarv_player.c
     sdcc -mz80 --reserve-regs-iy --code-loc 0x8000 --data-loc 0xb000 --no-std-crt0 \
         play_song.c xm2tarv_player.rel

   play_song.ihx then holds the program at 0x8000 and the player at 0xc000:
   load both (makebin -p turns it into a binary) and RANDOMIZE USR 32768.
   The song plays once, or until a key; then once more, only SPACE stopping
   it; then BASIC comes back. */
#include "xm2tarv.h"
#include "tune.h"

void main(void) {
    xm2tarv_play(&tune);
    xm2tarv_play_with(&tune, 0, 0x7f, 0x01);
}
