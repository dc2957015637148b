/* Plays a song from C on the ZX Spectrum with xm2tarv's player, then returns
 * to BASIC. Build it with SDCC (Debian's sdcc), from a folder holding the
 * player's xm2tarv.h and xm2tarv_player.s (/usr/share/xm2tarv) and this one:
 *
 *   xm2tarv-tap example.xm song.h
 *   sdcc -mz80 --reserve-regs-iy -c play_song.c
 *   sdasz80 -o spectrum_crt0.rel spectrum_crt0.s
 *   sdasz80 -o xm2tarv_player.rel xm2tarv_player.s
 *   sdcc -mz80 --no-std-crt0 --code-loc 0x8000 --data-loc 0 -o play_song.ihx \
 *        spectrum_crt0.rel play_song.rel xm2tarv_player.rel
 *   makebin -s 65536 -o 32768 -p play_song.ihx play_song.bin
 *
 * then load play_song.bin at 32768 (CLEAR 32767: LOAD "" CODE 32768) and
 * RANDOMIZE USR 32768: the song plays once, or until a key, then once more,
 * when only SPACE stops it (a 1 for the 0 plays it over and over).
 */
#include "xm2tarv.h"
#include "song.h"

XM2TARV_WORKSPACE(0xF000);

void main(void)
{
    xm2tarv_play(&example);
    xm2tarv_play_with(&example, XM2TARV_KEYS(0x7F, 0x01), 0);
}
