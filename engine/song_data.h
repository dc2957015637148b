// The song's bytes: the one place that knows how the source the writer makes
// assembles, and how the player (engine/player.asm) reads it back.
//
//   offset 0   dw tempo word    the low 16 bits of the word; 0 stands for 65536
//   offset 2   dw block base    the address of block 1 less 8: block n is at base + 8 n
//   offset 4   db c0,c1 ...     the order pairs, each channel's 1-based block number
//              db 0             a channel-0 number of 0 ends the song
//   then       db x8 ...        the blocks, one code per row, eight rows each
//
// As assembled the song sits at address 0, so the base is an offset into it;
// placing the song at an address adds that address to the base word.
#pragma once

#include "convert/conversion.h"

#include <cstddef>
#include <tuple>
#include <cstdint>
#include <vector>

constexpr std::size_t song_base_offset = 2;
constexpr std::size_t song_orders_offset = 4;
constexpr std::size_t song_pair_bytes = 2;
constexpr std::size_t song_block_bytes = std::tuple_size<block>::value;  // a code a row: also the rows of a step

// The bytes of a song of `steps` order pairs and `blocks` blocks.
constexpr std::size_t song_data_size(std::size_t steps, std::size_t blocks) {
    return song_orders_offset + song_pair_bytes * steps + 1 + song_block_bytes * blocks;
}

// The song as the assembler turns the writer's source into bytes, placed at
// address 0: the layout above, each block number kept to a byte (a printed
// #100 assembles to 0).
std::vector<std::uint8_t> assemble_song_data(const converted_song& song);

// The tempo word as the data holds it (0 stands for 65536), the length of
// every row; 0 for data too short to hold one.
std::uint16_t song_tempo_word(const std::vector<std::uint8_t>& song_data);

// The song data placed at `address`: its block base word then names the
// blocks where they lie (16-bit wrap, as the player adds).
std::vector<std::uint8_t> place_song_data(const std::vector<std::uint8_t>& song_data, std::uint16_t address);

// The two codes of the row the player plays, channel 0 first.
struct engine_row {
    std::uint8_t code0 = 0;
    std::uint8_t code1 = 0;
};

// The eight-row steps the player plays from `song_data`: the order pairs up
// to the first whose channel-0 number is 0.
std::size_t played_steps(const std::vector<std::uint8_t>& song_data);

// The codes of row `row` (0 to 7) of step `step`: each channel's number n
// names the eight bytes at block base + 8 n, read as the player reads memory
// (16-bit addresses; a byte outside the song reads as 0). A converted song's
// numbers all name bytes inside it; only data of under four pairs could make a
// channel-1 block 0 reach the header, whose base word the player holds moved
// to where the song lies.
engine_row step_row(const std::vector<std::uint8_t>& song_data, std::size_t step, std::size_t row);
