// Where a program's parts may lie in a Spectrum's 64K: the one rule every
// output of xm2tarv-tap, the C header's XM2TARV_WORKSPACE and player.asm's
// own checks are held to. Addresses are counted past 16 bits (unsigned
// long), so that a part running over the top of memory is seen to, never
// wrapped back to #0000.
#pragma once

#include "convert/conversion.h"

#include <cstdint>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Memory from here up is never slowed by the ULA on any Spectrum (on a 128K,
// with bank 0 at #C000): the player's code, tables and stack must lie there,
// since its ticks are counted to the T-state.
constexpr std::uint16_t uncontended_start = 0x8000;

// One past the last address: every part lies below it.
constexpr unsigned long memory_end = 0x10000;

// A page: the player's tables start on one, their low byte fixed.
constexpr unsigned long page_bytes = 0x100;

// One part of a program: the player's code, its tables, its stack, a song.
struct memory_part {
    unsigned long first = 0;
    unsigned long size = 0;
    bool timed = true;     // read or written inside the player's counted ticks: uncontended memory only
    bool paged = false;    // starts on a page (the tables)
};

// True when `part` lies below memory_end, from uncontended_start when it is
// timed, and on a page when it is paged.
bool part_fits(const memory_part& part);

// True when every part fits and no two share an address.
bool placement_fits(const std::vector<memory_part>& parts);

// Where the player's tables (`size` bytes) go for code over [first, end):
// the highest page that holds them when the code ends below it, else the
// page below the code; the result is then asked of placement_fits, and is
// memory_end when there is no page below.
unsigned long tables_for(unsigned long first, unsigned long end, unsigned long size);

// Addresses from `first` to `last`, both included.
struct address_range {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
};

// The addresses from `lowest` to #FFFF that `fits` takes, in rising runs
// that do not touch.
std::vector<address_range> address_runs(unsigned long lowest, const std::function<bool(unsigned long)>& fits);

// The error line for a placement refused at the --org given: `needs` (what
// needs how many bytes, "This song and its player need 1104 bytes"), then
// the highest address it takes when the runs are one from `lowest`, else
// the runs; that the song is too long when there are none.
run_error placement_refusal(const std::string& needs, const std::vector<address_range>& runs, unsigned long lowest);

// An address as the program's lines write it: "#8000".
std::string hex_address(unsigned long address);

// An --org address as a Spectrum programmer writes it: decimal, #hex, $hex
// or 0xhex, up to six digits; nothing when it is not a number.
std::optional<unsigned long> parse_org_address(const std::string& text);

// The song alone, its bytes as assembled at `address` (a .bin): below
// memory_end, and anywhere else, since the player reads it only at a row's
// start, where the ULA's waits are not counted.
memory_part song_part(unsigned long address, std::size_t song_bytes);

// The error line for such a song refused at the --org given.
run_error song_placement_error(std::size_t song_bytes);
