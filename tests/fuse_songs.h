// The songs the Fuse check plays: the check song it was first written for,
// and two of the kinds real songs are, with silences and with hits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuse_songs {

// A held note for the warble, then one voice at a time, a new note every
// row, over three octaves: rows of 3559 ticks (tempo 3, BPM 125), 11.4 s in all.
constexpr std::size_t held_rows = 16;
constexpr std::size_t check_rows = 184;
std::vector<std::uint8_t> check_song();

// Two voices that stop and start: rows where both are silent, where one
// stops as the other goes on, notes that start out of silence (tempo 4).
std::vector<std::uint8_t> silences_song();

// A tune with hits in one row of four, some in channel 1 (which silences
// voice 1 for the row), some over a held note, some after silence (tempo 5).
std::vector<std::uint8_t> hits_song();

}  // namespace fuse_songs
