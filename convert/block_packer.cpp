#include "convert/block_packer.h"

#include "convert/hot_path.h"

#include <cstring>

namespace {

constexpr std::size_t rows_per_block = 8;

// A block's eight codes as one 64-bit key, in the host's byte order; it is only
// compared and turned back into the same eight codes.
using block_key = std::uint64_t;

// Finds blocks already in the table by their key: open addressing with linear
// probing over a power-of-two table at most half full. Numbering stays the
// table's, in the order blocks are first met.
struct block_index {
    std::vector<std::uint32_t> slots;  // block number + 1; 0 is a free slot
    std::vector<block_key> keys;       // the key of each block number
    std::size_t mask = 0;
};

block_index make_block_index(std::size_t most_blocks) {
    std::size_t size = 16;
    while (size < 2 * most_blocks) size *= 2;
    block_index index;
    index.slots.assign(size, 0);
    index.keys.reserve(most_blocks);
    index.mask = size - 1;
    return index;
}

std::size_t slot_of(const block_index& index, block_key key) {
    // Fibonacci hashing: the high bits of the product mix every code.
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & index.mask;
}

// The key of `channel`'s block for the step starting at `first_row`.
block_key key_at(const row_stream& stream, std::size_t channel, std::size_t first_row) {
    block_key key;
    std::memcpy(&key, stream.codes[channel].data() + first_row, sizeof key);
    return key;
}

static_assert(sizeof(block) == sizeof(block_key), "a block is eight one-byte codes");

block block_of(block_key key) {
    block codes;
    std::memcpy(codes.data(), &key, sizeof key);
    return codes;
}

// Number of the block with `key`, appending it to the table when it is new.
XM2TARV_HOT_STEP std::size_t find_or_add_block(block_table& table, block_index& index, block_key key) {
    std::size_t slot = slot_of(index, key);
    for (; index.slots[slot] != 0; slot = (slot + 1) & index.mask) {
        const std::uint32_t number = index.slots[slot] - 1;
        if (index.keys[number] == key) return number;
    }
    table.blocks.push_back(block_of(key));
    index.keys.push_back(key);
    index.slots[slot] = static_cast<std::uint32_t>(table.blocks.size());
    return table.blocks.size() - 1;
}

// The block a channel played last: songs repeat themselves, and a channel
// often plays the same block again, held notes or silence.
struct last_block {
    block_key key = 0;
    std::size_t number = 0;
    bool known = false;
};

// Number of the block with `key`, through the channel's last block first.
std::size_t number_of(block_table& table, block_index& index, last_block& last, block_key key) {
    if (!last.known || last.key != key) last = last_block{key, find_or_add_block(table, index, key), true};
    return last.number;
}

}  // namespace

packed_song pack_blocks(const row_stream& stream, const message_sink& sink) {
    packed_song song;
    const std::size_t steps = row_count(stream) / rows_per_block;
    song.orders.entries.resize(steps);
    block_index index = make_block_index(2 * steps);
    last_block last[2];
    for (std::size_t step = 0; step < steps; ++step) {
        const std::size_t first_row = step * rows_per_block;
        order_entry& entry = song.orders.entries[step];
        entry.channel0 = static_cast<std::uint8_t>(number_of(song.blocks, index, last[0], key_at(stream, 0, first_row)));
        entry.channel1 = static_cast<std::uint8_t>(number_of(song.blocks, index, last[1], key_at(stream, 1, first_row)));
    }
    if (song.blocks.blocks.size() > most_usable_blocks) {
        emit(sink, "Warning: Too many patterns (%i of 255 max)\n", static_cast<int>(song.blocks.blocks.size()));
    }
    return song;
}
