// A music disk: several songs with the player and a menu (engine/menu.asm)
// in one tape or snapshot. The menu names the disk and each song with a key
// (1 to 9, then A to Z); the key plays its song, SPACE or ENTER comes back
// (and, where asked, the Kempston joystick's fire or a direction).
//
// The memory of a disk: from disk_start (#6000) the menu and its data (the
// song table, the font, the texts); from #8000 the player, then songs; at
// the top of memory (on a 128K, below #C000) the player's tables and the
// two stacks. The songs take uncontended memory first, in their order: the
// main block after the player, then a 128K's uncontended RAM banks at
// #C000 (each paged in to play its songs); then the main block below
// #8000, and the contended banks, where the ULA's waits make a row start a
// few T-states late (on every machine but the Pentagon).
#pragma once

#include "convert/conversion.h"
#include "convert/messages.h"
#include "engine/engine.h"
#include "engine/tap_outputs.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The songs a disk holds at most: a key each, 1 to 9 then A to Z.
constexpr std::size_t disk_most_songs = 35;

// The font: a glyph of eight one-byte rows (the high four bits the cell's
// pixels) for each character from space (32) to ~ (126).
constexpr std::size_t disk_font_glyphs = 95;
constexpr std::size_t disk_font_bytes = disk_font_glyphs * 8;
const std::array<std::uint8_t, disk_font_bytes>& disk_font();

// The screen holds 24 lines of 64 characters, each four pixels wide.
constexpr std::size_t disk_screen_columns = 64;
constexpr std::size_t disk_screen_rows = 24;

// A song as the disk carries it.
struct disk_song {
    std::vector<std::uint8_t> data;  // as assemble_song_data lays it out
    std::string title;               // what the menu calls it
    std::string name;                // what the error lines call it: the module's file name
    std::string length;              // as the preview gives it ("3:05.2")
};

struct disk_options {
    std::string title;   // the disk's name, on the menu's top line and on the tape
    bool loop = false;   // each song over and over until SPACE or ENTER
    // The machine: the 48K's memory, or the 128K's (+2A's, Pentagon's) with its banks.
    machine_kind machine = machine_kind::spectrum_48k;
    bool joystick = false;  // the Kempston joystick (fire or a direction) comes back to the menu too
};

// The bank a song lies in when it is not in the main block.
constexpr int disk_main_block = -1;

struct disk_song_place {
    std::uint16_t address = 0;
    int bank = disk_main_block;  // or the RAM bank paged in at #C000 to play it
    bool contended = false;      // in memory the ULA slows on this machine: its rows may start late
};

// A text the menu draws: its row (0 to 23), column (0 to 63) and characters.
struct disk_text {
    unsigned row = 0;
    unsigned column = 0;
    std::string text;
};

// A disk laid out: the main block (from disk_start, the menu's start its
// `start`), the banks' 16K images, and where each song lies.
struct disk_program {
    machine_program main;
    std::vector<std::pair<int, std::vector<std::uint8_t>>> banks;  // RAM bank and its bytes at #C000, in loading order
    std::vector<disk_song_place> places;
    std::vector<disk_text> texts;
    std::uint16_t menu_stack = 0;    // the menu's stack top
    std::uint16_t player_stack = 0;  // the player's, as the single song's machine files give it
    std::uint16_t menu_wait = 0;     // where the menu waits for a key
    std::size_t room_below_player = 0;  // the bytes the main block leaves the songs from the menu's data to the player
    std::size_t room_after_player = 0;  // and from the player's end to its tables
    // Zeros in the main block from gap_from to gap_to (the player), which
    // the tape leaves out when it loads faster in two blocks; gap_from ==
    // gap_to when it loads the main block whole.
    std::uint16_t gap_from = 0;
    std::uint16_t gap_to = 0;
    std::uint16_t pager = 0;         // menu_pager and its bank byte, for the tape's loader
    std::uint16_t pager_bank = 0;
    std::string title;
};

struct disk_build {
    std::optional<disk_program> program;
    std::optional<run_error> error;  // the songs do not fit: by how many bytes, and which do
};

// The first address of every disk: the menu's, and the menu's code there
// (with `joystick`, the one the Kempston joystick comes back from too).
std::uint16_t disk_start();
std::vector<std::uint8_t> disk_menu_bytes(bool joystick = false);

// The menu's texts: the title centred on the top line, then each song's key,
// title and length in two columns of 22 lines. Characters outside 32 to 126
// are shown as '?', a UTF-8 sequence as one.
std::vector<disk_text> disk_texts(const std::vector<disk_song>& songs, const std::string& title);

// The key of the song at `index` (0 to 34): '1' to '9', then 'A' to 'Z'.
char disk_key(std::size_t index);

// The disk of `songs` (1 to disk_most_songs), or the error that they do not
// fit the machine's memory: by how many bytes, and which songs fit.
disk_build build_disk(const std::vector<disk_song>& songs, const disk_options& options);

// Where the disk's songs lie, by their keys in runs: "1 to 9 above the
// player, A below it, B to D in RAM bank 0, E and F above the player".
std::string disk_places_text(const disk_program& disk);

// A .tap of the disk: a BASIC loader ("10 CLEAR: LOAD "" CODE", again for
// the main block's part after its gap, then for each bank "POKE,
// RANDOMIZE USR" to page it in and "LOAD "" CODE", then "RANDOMIZE USR"
// the menu), the main block (in two parts when it has a gap), and each
// bank's block.
std::vector<std::uint8_t> disk_tape_file(const disk_program& disk);

// A 48K .sna of the disk, started at the menu; nothing when it has banks.
std::vector<std::uint8_t> disk_snapshot_file(const disk_program& disk);

// A .z80 of the disk for `model`, every bank it fills carried, started at the menu.
std::vector<std::uint8_t> disk_z80_snapshot_file(const disk_program& disk, machine_kind model);

// How the disk's maker gets each module: the one at `index` loaded (a file
// read, or bytes in memory) and converted, its lines to `sink`.
using disk_module_load = std::function<loaded_conversion(std::size_t index, const message_sink& sink)>;

// The length the menu shows for a song on a machine: the preview's (as
// preview/'s song_length_on gives it), which engine/ does not reach itself.
using disk_song_length = std::string (*)(const converted_song& song, const machine_spec& machine, player_call call);

// What a disk is made of: the modules' names (as their lines call them, a
// path or a file's name), the disk's title, the machine and the file's kind.
struct disk_request {
    std::vector<std::string> names;
    std::string title;
    bool loop = false;
    bool joystick = false;
    const machine_spec* machine = nullptr;
    machine_file_kind kind = machine_file_kind::tape;
};

struct disk_file_made {
    std::optional<run_error> error;  // no file: too many songs, a .sna of a 128K, a module that failed, or no room
    std::vector<std::uint8_t> bytes;
    std::size_t songs = 0;
    std::string places;              // disk_places_text's
};

// The disk's song of the module `name`, loaded by `load` with its lines
// after its name: its title the XM song name, or the file's name where that
// is empty, its length the preview's on `machine` with the player called
// as `call`; or nothing when it did not convert or cannot play, its error
// printed after its name.
std::optional<disk_song> disk_song_of(const std::string& name, std::size_t index, const disk_module_load& load,
                                      const machine_spec& machine, player_call call, disk_song_length length,
                                      const message_sink& sink);

// The disk's file as xm2tarv-tap --menu writes it: every module converted
// (lines after its name), then laid out, a line for each song in contended
// memory; or the error line, and no bytes, when any module failed or the
// songs do not fit.
disk_file_made make_disk_file(const disk_request& request, const disk_module_load& load, disk_song_length length,
                              const message_sink& sink);

// The line after a disk is written to `output`: "Disk of 3 songs written to x.tap: 1 to 3 above the player".
std::string disk_written_line(const disk_file_made& made, const std::string& output);
