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
       xm2tarv_play_with_stops(&title, 2, 0x7f, 0x01, my_test);

   Each returns with interrupts as they were; IX, IY and the other register
   set are kept, as SDCC needs. The player's code and tables must lie in
   uncontended memory (0x8000 and up on a 48K); the songs anywhere. */
#ifndef XM2TARV_H
#define XM2TARV_H

/* The player may also be linked as a module, xm2tarv_module.s, instead of
   xm2tarv-tap's placed xm2tarv_player.c: the linker then puts its code in
   the code area with the program's (sdasz80 -o xm2tarv_module.rel
   xm2tarv_module.s, and link it), and its tables go where one of the
   program's files says, once, at file scope:

       XM2TARV_WORKSPACE(0xF000);

   on a 256-byte boundary, in uncontended memory and ending by 0xFFFF:
   0x8000 to 0xF600 (another address does not compile; without the line
   the link stops at _xm2tarv_workspace). The
   tables take XM2TARV_WORKSPACE_SIZE bytes, for rows of any length; the
   player rebuilds them at each call, so between calls they are free. */
#define XM2TARV_WORKSPACE_SIZE 2314
/* Where the tables may lie, as xm2tarv-tap's placement rule has it (the
   tests hold these to it): from the start of uncontended memory to the
   end of the 64K, counted in unsigned long so that no address wraps past
   0xFFFF to pass. */
#define XM2TARV_UNCONTENDED_START 0x8000UL
#define XM2TARV_MEMORY_END 0x10000UL
#define XM2TARV_WORKSPACE(address)                                                                    \
    typedef char xm2tarv_workspace_must_start_on_a_256_byte_boundary[((address) & 0xFF) == 0 ? 1 : -1]; \
    typedef char xm2tarv_workspace_must_lie_from_0x8000_to_the_top                                      \
        [(unsigned long)(address) >= XM2TARV_UNCONTENDED_START &&                                       \
         (unsigned long)(address) + XM2TARV_WORKSPACE_SIZE <= XM2TARV_MEMORY_END ? 1 : -1];             \
    __at(address) unsigned char xm2tarv_workspace[XM2TARV_WORKSPACE_SIZE]

void xm2tarv_play(const void *song) __z88dk_fastcall;
void xm2tarv_play_loop(const void *song) __z88dk_fastcall;
void xm2tarv_play_with(const void *song, unsigned char mode, unsigned char rows, unsigned char keys) __sdcccall(0);

/* As xm2tarv_play_with, and mode + 2: a Kempston joystick's fire or a
   direction stops it too; `test` (0: none) is called at each row start and
   stops the song by returning with the carry flag set. It runs among the
   player's registers with interrupts off and may change AF and AF' only, so
   it is written in assembler (an __naked function); it adds 47 T-states and
   its own to every row start, and the joystick 60. */
void xm2tarv_play_with_stops(const void *song, unsigned char mode, unsigned char rows, unsigned char keys,
                             void (*test)(void)) __sdcccall(0);

#endif
