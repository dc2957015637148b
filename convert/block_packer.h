// The block packer: cuts each channel's codes into blocks of eight rows, keeps
// every distinct block once and lists which block each channel plays per step.
#pragma once

#include "convert/messages.h"
#include "convert/row_stream.h"

#include <array>
#include <cstdint>
#include <vector>

// Eight codes of one channel from eight consecutive rows.
using block = std::array<std::uint8_t, 8>;

// The distinct blocks, numbered from 0 in the order first met; one table serves both channels.
struct block_table {
    std::vector<block> blocks;
};

// The blocks of one eight-row step, each index kept modulo 256.
struct order_entry {
    std::uint8_t channel0 = 0;
    std::uint8_t channel1 = 0;
};

struct order_list {
    std::vector<order_entry> entries;
};

// An order entry is printed as index + 1 and 0 ends the list, so 255 blocks are the most a song can use.
constexpr std::size_t most_usable_blocks = 255;

struct packed_song {
    block_table blocks;
    order_list orders;
};

// Packs the stream's whole eight-row steps (a last partial step is dropped);
// warns when more than 255 distinct blocks are needed.
packed_song pack_blocks(const row_stream& stream, const message_sink& sink);
