// How a C program built with SDCC hands the player a song (engine/xm2tarv.h):
// xm2tarv_play and xm2tarv_play_loop are __z88dk_fastcall, the song already
// in HL, as the entry points take it; xm2tarv_play_with and
// xm2tarv_play_with_stops are __sdcccall(0), their arguments on the stack
// past the return address, in order, a word or a byte each, low byte first.
// The placed player's C (c_source.cpp) and the module the linker places
// (sdcc_module.cpp) both load them from here into the player's registers.
#pragma once

#include <string>
#include <vector>

enum class c_argument { song, mode, rows, keys, test };

// Where `argument` lies from the stack pointer at the call's first instruction.
unsigned c_argument_at(c_argument argument);

// The instructions, HL at `first`'s low byte, that load the arguments from
// `first` to `last` into the player's registers, byte by byte with INC HL
// between: the song's word into DE (the player takes it in HL, which the
// loads walk with), the mode into A, the rows into B, the keys into C, the
// test's word into DE. Written "ld e,(hl)", the operands after one comma.
std::vector<std::string> c_argument_loads(c_argument first, c_argument last);
