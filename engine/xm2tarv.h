/* xm2tarv's player for C programs on the ZX Spectrum, built with SDCC
   (sdcc -mz80). xm2tarv-tap writes the player, placed at an address of your
   choice, and each song, as C:

       xm2tarv-tap --org 0xc000 longest.xm xm2tarv_player.c
       xm2tarv-tap --label title title.xm title.h

   Compile xm2tarv_player.c with the program (its bytes lie at the address
   --org gives, its tables at the top of memory, sized to the rows of the
   module given, which should be the song with the longest rows), include
   each song's .h once, and call:

       xm2tarv_play(&title);                       once; a key stops it
       xm2tarv_play_loop(&title);                  over and over until a key
       xm2tarv_play_with(&title, 1, 0x7f, 0x01);   mode 0 once or 1 over and
                                                   over, the keyboard half-rows
                                                   to read, the keys that stop it

   Each returns with interrupts as they were; IX, IY and the other register
   set are kept, as SDCC needs. The player's code and tables must lie in
   uncontended memory (0x8000 and up on a 48K); the songs anywhere. */
#ifndef XM2TARV_H
#define XM2TARV_H

void xm2tarv_play(const void *song) __z88dk_fastcall;
void xm2tarv_play_loop(const void *song) __z88dk_fastcall;
void xm2tarv_play_with(const void *song, unsigned char mode, unsigned char rows, unsigned char keys) __sdcccall(0);

#endif
