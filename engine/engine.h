// The player for the ZX Spectrum (engine/player.asm, assembled by the build)
// and the machine files that carry it with a song: a tape with a BASIC
// loader, and a snapshot that starts playing at once.
#pragma once

// The converter, the preview and their library build without pasmo: none of
// them may include this header, only player_timing.h and song_data.h.
#ifdef XM2TARV_WITHOUT_PLAYER
#error "engine/engine.h belongs to the library that needs pasmo; xm2tarv_core, xm2tarv and xm2tarv-preview may not include it"
#endif

#include "engine/tap_outputs.h"
#include "engine/placement.h"
#include "engine/player_timing.h"
#include "engine/song_data.h"
#include "machines/machines.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr std::uint16_t player_default_address = uncontended_start;

// Where the player goes: the code at any address, its tables on a page, and
// the longest row it plays, to which its stretch list is sized: the largest
// tempo word among the songs (0 stands for 65536, the longest).
struct player_placement {
    std::uint16_t code = player_default_address;
    std::uint16_t workspace = 0xF000;
    std::uint16_t longest_row = 0;
};

// The player's entry points.
enum class player_entry {
    play,             // HL = song: once; a key stops it
    play_loop,        // HL = song: over and over until a key
    play_with,        // HL = song, A = 0 once or 1 over and over, B = keyboard rows, C = the keys that stop it
    play_with_stops,  // as play_with, and A + 2: the Kempston joystick stops it; DE = a routine whose carry stops it
};

// The bytes of the player's code and variables, and of its tables for rows
// no longer than `longest_row` (a tempo word; 0 stands for 65536).
std::size_t player_size();
std::size_t player_workspace_size(std::uint16_t longest_row = 0);

// Where an entry point lies from the start of the code.
std::uint16_t player_entry_offset(player_entry entry);

// The player's bytes for `placement`, to be loaded at placement.code; empty
// when the workspace is not on a page boundary.
std::vector<std::uint8_t> player_code_at(const player_placement& placement);

// The player as C for a program built with SDCC (engine/xm2tarv.h): its
// bytes for `placement` at placement.code, and the header's entry
// functions, each a jump to its entry point.
std::string player_c_source(const player_placement& placement);

// The parts the player itself brings: its code and variables at `code`,
// and its tables at `workspace` sized to `longest_row`, on a page.
memory_part player_code_part(unsigned long code);
memory_part player_tables_part(unsigned long workspace, std::uint16_t longest_row = 0);

// The placed C player at `code`, its tables sized to `longest_row`: at the
// top of memory, or just below the code when it reaches there; nothing
// where placement_fits refuses the code and the tables.
std::optional<player_placement> c_player_placement(unsigned long code, std::uint16_t longest_row);

// The error line for the C player refused at the --org given: the bytes
// of its code and tables and the addresses it takes.
run_error c_player_error(std::uint16_t longest_row);

// The player as an sdasz80 module for such a program, placed by the linker:
// its code wherever the module lands, its tables at the program's
// _xm2tarv_workspace (a page), and the C names of xm2tarv.h at the entries;
// empty when the player's moved bytes cannot be written as the linker's
// expressions.
std::string player_module_source();

// The song as C for such a program to include: its blocks, and a struct of
// the tempo word, the block base (the compiler's blocks - 8) and the order
// pairs, named `name`.
std::string song_c_source(const std::vector<std::uint8_t>& song_data, const std::string& name);

// The song alone for a program of one's own, as an output of `kind` holds
// it: for song_bytes its bytes as assembled at `address`, for c_player the
// player placed at `address` as C, for c_song the song as C named `name`;
// or the refusal where it does not fit; empty for any other kind.
struct song_alone {
    std::vector<std::uint8_t> bytes;  // a .bin's bytes, or a C source's text
    std::optional<run_error> error;
};
song_alone song_alone_output(tap_output kind, const std::vector<std::uint8_t>& song_data, const std::string& name,
                             std::uint16_t address);

// How the machine files place and start the player.
struct program_options {
    std::uint16_t address = player_default_address;  // the code block's start: the player's
    bool loop = false;                               // play the song over and over until a key
    player_call call = player_call::play;            // or through play_with_stops, the joystick stopping it too
};

// The code the machine files load: the player, a few bytes that call it with
// the song right after an interrupt (EI, HALT, DI, the call, then EI again
// for BASIC), and the song.
struct machine_program {
    std::uint16_t address = 0;    // where `bytes` go: the player's own address
    std::uint16_t start = 0;      // the call of the player: RANDOMIZE USR start
    std::uint16_t call = 0;       // the CALL of the player's entry point in those bytes
    std::uint16_t song = 0;       // where the song's bytes begin, after the bytes that call the player
    std::uint16_t stop = 0;       // where the snapshot waits once the song is over
    std::uint16_t workspace = 0;  // the player's tables
    std::vector<std::uint8_t> bytes;
    bool kempston = false;        // reads the Kempston joystick: a .z80 says so, for an emulator to fit one
};

// The player and `song_data` in one block at options.address, with the
// player's tables and stack at the top of memory, or else just below the
// block; nothing unless placement_fits takes them all (machine_parts).
std::optional<machine_program> build_machine_program(const std::vector<std::uint8_t>& song_data,
                                                     const program_options& options = {});

// The bytes of the block build_machine_program makes of a song of
// `song_bytes`: the player, its call and the song.
std::size_t program_size_for(std::size_t song_bytes, player_call call = player_call::play);

// Every address build_machine_program takes for a song of `song_bytes` whose
// tempo word is `longest_row` (the tables are sized to it; 0, 65536 windows,
// the largest), in rising runs that do not touch; none when the song fits
// nowhere.
std::vector<address_range> program_addresses_for(std::size_t song_bytes, std::uint16_t longest_row = 0,
                                                 player_call call = player_call::play);

// The error line for such a song refused where it was asked for: the bytes
// it needs and the addresses it takes, or that it fits nowhere.
run_error placement_error(std::size_t song_bytes, std::uint16_t longest_row = 0, player_call call = player_call::play);

// The RAMTOP the loader sets: just below the program and the player's tables.
std::uint16_t loader_clear_for(const machine_program& program);

// The name on the tape: the module's file name without its folder and extension.
std::string tape_name_for(const std::string& input_path);

// A .tap file: the BASIC loader "10 CLEAR ramtop: LOAD "" CODE : RANDOMIZE USR
// start", then the code, both named `name` (its first ten characters, with
// anything but printable ASCII as '?').
std::vector<std::uint8_t> tape_file(const machine_program& program, const std::string& name);

// A 48K .sna snapshot that runs the program, then waits.
std::vector<std::uint8_t> snapshot_file(const machine_program& program);

// A version 3 .z80 snapshot whose extra header names the machine `hardware`
// describes (machines/machines.h), so that an emulator opens it as that
// machine, with the program in the 48K's memory map (on the others: banks 5,
// 2 and 0, the 48K ROM paged in).
std::vector<std::uint8_t> z80_snapshot_file(const machine_program& program, const z80_hardware& hardware);

// The machine file of `kind` that carries the program, as xm2tarv-tap writes
// it for the module at `input_path`: the tape (named for the module), the
// 48K's .sna, or the .z80 naming `machine`.
std::vector<std::uint8_t> machine_file_output(machine_file_kind kind, const machine_program& program,
                                              const std::string& input_path, const machine_spec& machine);
