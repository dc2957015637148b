/* A program in C that plays a song with xm2tarv's player, for SDCC. Write
   the player (its code at 0xc000) and the song under the name tune, then
   build this beside xm2tarv.h and make the memory from 0x8000 one binary:

     xm2tarv-tap --org 0xc000 song.xm xm2tarv_player.c
     xm2tarv-tap --label tune song.xm tune.h
     sdcc -mz80 --reserve-regs-iy -c xm2tarv_player.c
     sdcc -mz80 --reserve-regs-iy --code-loc 0x8000 --data-loc 0xb000 --no-std-crt0 \
         play_song.c xm2tarv_player.rel
     makebin -s 65536 -o 32768 -p play_song.ihx play_song.bin

   play_song.bin then holds the program at 0x8000 and the player at 0xc000.
   Keep BASIC below the program, load it and start it, in BASIC:

     CLEAR 32767
     (load play_song.bin at 32768: in Fuse, File, Load binary data)
     RANDOMIZE USR 32768

   The song plays once, or until a key; then once more, only SPACE stopping
   it; then BASIC comes back. */
#include "xm2tarv.h"
#include "tune.h"

void main(void);

/* The program's stack, in its data at 0xb000. BASIC's lies just below
   RAMTOP: after the CLEAR in memory the ULA slows, which would stretch the
   player's calls and returns at each row start, and on a freshly started
   machine in the player's tables. */
unsigned char program_stack[64];
unsigned int basic_sp;

/* The first code at 0x8000, where USR calls: onto the program's stack and
   back to BASIC's. */
void start(void) __naked {
    __asm__("ld (_basic_sp), sp\n"
            "ld sp, #_program_stack + 64\n"
            "call _main\n"
            "ld sp, (_basic_sp)\n"
            "ret");
}

void main(void) {
    xm2tarv_play(&tune);
    xm2tarv_play_with(&tune, 0, 0x7f, 0x01);
}
