#include "convert/block_packer.h"

namespace {

constexpr std::size_t rows_per_block = 8;

// The block of `channel` for the step starting at `first_row`.
block channel_block(const row_stream& stream, std::size_t first_row, std::size_t channel) {
    block codes{};
    for (std::size_t row = 0; row < rows_per_block; ++row) codes[row] = stream.rows[first_row + row][channel];
    return codes;
}

// Index of `codes` in the table, appending it when it is new.
std::size_t find_or_add_block(block_table& table, const block& codes) {
    for (std::size_t index = 0; index < table.blocks.size(); ++index) {
        if (table.blocks[index] == codes) return index;
    }
    table.blocks.push_back(codes);
    return table.blocks.size() - 1;
}

}  // namespace

packed_song pack_blocks(const row_stream& stream, const message_sink& sink) {
    packed_song song;
    const std::size_t steps = stream.rows.size() / rows_per_block;
    song.orders.entries.reserve(steps);
    for (std::size_t step = 0; step < steps; ++step) {
        const std::size_t first_row = step * rows_per_block;
        order_entry entry;
        entry.channel0 = static_cast<std::uint8_t>(find_or_add_block(song.blocks, channel_block(stream, first_row, 0)));
        entry.channel1 = static_cast<std::uint8_t>(find_or_add_block(song.blocks, channel_block(stream, first_row, 1)));
        song.orders.entries.push_back(entry);
    }
    if (song.blocks.blocks.size() > most_usable_blocks) {
        emit(sink, "Warning: Too many patterns (%i of 255 max)\n", static_cast<int>(song.blocks.blocks.size()));
    }
    return song;
}
