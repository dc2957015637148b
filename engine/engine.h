// The player for the ZX Spectrum 48K (engine/player.asm, assembled by the
// build) and the machine files that carry it with a song: a tape with a BASIC
// loader, and a snapshot that starts playing at once.
#pragma once

#include "engine/song_data.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The assembled player: its bytes from player_play_address() on, the address
// of `play` (its first instruction), and the start of the memory it takes for
// its tables, which no song may reach.
const std::uint8_t* player_code();
std::size_t player_size();
std::uint16_t player_play_address();
std::uint16_t player_workspace();

// The code the machine files load: the player, a few bytes that call it with
// the song, and the song.
struct machine_program {
    std::uint16_t address = 0;    // where `bytes` go: the player's own address
    std::uint16_t start = 0;      // the call of the player: RANDOMIZE USR start
    std::uint16_t stop = 0;       // where the snapshot waits once the song is over
    std::vector<std::uint8_t> bytes;
};

// The player and `song_data` in one block, or nothing when the song does not
// fit below the player's tables.
std::optional<machine_program> build_machine_program(const std::vector<std::uint8_t>& song_data);

enum class machine_file_kind { tape, snapshot };

// The kind an output name asks for by its extension (.tap or .sna, in any
// case), or nothing.
std::optional<machine_file_kind> machine_file_kind_for(const std::string& output_name);

// A .tap file: the BASIC loader "10 CLEAR 32767: LOAD "" CODE : RANDOMIZE USR
// start", then the code, both named `name` (its first ten characters, with
// anything but printable ASCII as '?').
std::vector<std::uint8_t> tape_file(const machine_program& program, const std::string& name);

// A 48K .sna snapshot that runs the program with interrupts off, then waits.
std::vector<std::uint8_t> snapshot_file(const machine_program& program);
