/*
 * Lays a converted song out as the bytes the player reads, and reads them back. assemble_song_data
 * counts the block base from address 0, place_song_data changes that one word, and the other
 * functions decode. step_row uses addresses as indexes into the vector, so it needs the data as
 * assembled, before placing.
 */
#include "engine/song_data.h"

#include "engine/little_endian.h"

namespace {

std::uint8_t byte_at(const std::vector<std::uint8_t>& bytes, std::size_t address) {
    // Bytes past the end read as 0, so the count in played_steps stops even on data with no end
    // marker.
    return address < bytes.size() ? bytes[address] : std::uint8_t{0};
}

unsigned word_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return static_cast<unsigned>(byte_at(bytes, offset)) | static_cast<unsigned>(byte_at(bytes, offset + 1)) << 8u;
}

}  // namespace

std::vector<std::uint8_t> assemble_song_data(const converted_song& song) {
    const order_list& orders = song.packed.orders;
    const block_table& blocks = song.packed.blocks;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(song_data_size(orders.entries.size(), blocks.blocks.size()));
    const std::size_t blocks_at = song_data_size(orders.entries.size(), 0);
    // A dw keeps the low 16 bits of a wider value, as the assembler truncates it.
    put_word(bytes, static_cast<std::uint32_t>(song.tempo_word));
    // Numbers start at 1, so the base lies one block early: four pairs put the blocks at 4 + 8 + 1
    // = 13 and the base at 5.
    put_word(bytes, static_cast<std::uint32_t>(blocks_at - song_block_bytes));
    // The 1-based numbers as a db keeps them: a printed #100 assembles to 0.
    for (const order_entry& entry : orders.entries) {
        bytes.push_back(static_cast<std::uint8_t>(entry.channel0 + 1u));
        bytes.push_back(static_cast<std::uint8_t>(entry.channel1 + 1u));
    }
    bytes.push_back(0);
    for (const block& codes : blocks.blocks) bytes.insert(bytes.end(), codes.begin(), codes.end());
    return bytes;
}

std::vector<std::uint8_t> place_song_data(const std::vector<std::uint8_t>& song_data, std::uint16_t address) {
    std::vector<std::uint8_t> placed = song_data;
    if (placed.size() < song_base_offset + 2) return placed;
    const unsigned base = word_at(placed, song_base_offset) + address;
    placed[song_base_offset] = static_cast<std::uint8_t>(base & 0xFF);
    placed[song_base_offset + 1] = static_cast<std::uint8_t>((base >> 8) & 0xFF);
    return placed;
}

std::size_t played_steps(const std::vector<std::uint8_t>& song_data) {
    std::size_t steps = 0;
    while (byte_at(song_data, song_orders_offset + song_pair_bytes * steps) != 0) ++steps;
    return steps;
}

engine_row step_row(const std::vector<std::uint8_t>& song_data, std::size_t step, std::size_t row) {
    const unsigned base = word_at(song_data, song_base_offset);
    const std::size_t pair = song_orders_offset + song_pair_bytes * step;
    const auto code_of = [&](unsigned number) {
        // The mask undoes a base that went below zero: with one pair it is 7 - 8, held as 0xFFFF,
        // and block 1 comes out at 0x10007, masked to 7.
        return byte_at(song_data, (base + song_block_bytes * number + row) & 0xFFFF);
    };
    return engine_row{code_of(byte_at(song_data, pair)), code_of(byte_at(song_data, pair + 1))};
}

std::uint16_t song_tempo_word(const std::vector<std::uint8_t>& song_data) {
    if (song_data.size() < 2) return 0;
    return static_cast<std::uint16_t>(song_data[0] | song_data[1] << 8);
}
