// Cutting the row stream into eight-row blocks and numbering the distinct ones.
#include "convert/block_packer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds hand-made row streams to the packer and compares the order entries, the block table and
// the warnings it gives. The stream builders below choose codes so that the number of distinct
// blocks is known beforehand, and pack() gathers the song and its printed lines into one result.
// Entries are checked as zero-based block numbers held in a byte, so the large cases also pin how
// they wrap.
struct pack_result {
    packed_song song;
    std::vector<std::string> lines;
};

pack_result pack(const row_stream& stream) {
    pack_result result;
    // The sink holds a reference to the local result, so it is usable only during the call below.
    const message_sink sink{[&](const std::string& line) { result.lines.push_back(line); }};
    result.song = pack_blocks(stream, sink);
    return result;
}

row_stream rows_of(std::size_t count, row_codes codes = {0, 0}) {
    row_stream stream;
    for (std::size_t row = 0; row < count; ++row) append_row(stream, codes);
    return stream;
}

std::vector<std::pair<int, int>> entries_of(const packed_song& song) {
    std::vector<std::pair<int, int>> entries;
    // Widened to int so the entries compare with plain number pairs and a failure prints numbers,
    // not characters.
    for (const order_entry& entry : song.orders.entries) entries.emplace_back(entry.channel0, entry.channel1);
    return entries;
}

// A stream whose channel 0 plays `distinct` different blocks and channel 1 repeats channel 0.
row_stream distinct_blocks(std::size_t distinct) {
    row_stream stream;
    for (std::size_t index = 0; index < distinct; ++index) {
        for (std::size_t row = 0; row < 8; ++row) {
            // Row 0 holds the index modulo 256 and the other seven rows the quotient, so blocks
            // stay distinct beyond 256. Index 300 gives 44 followed by seven 1s.
            const auto code = static_cast<std::uint8_t>(row == 0 ? index % 256 : index / 256);
            // Both channels get the same code, so a step adds one block to the table, not two.
            append_row(stream, {code, code});
        }
    }
    return stream;
}

}  // namespace

TEST(block_packer, drops_a_last_partial_step) {
    struct step_case {
        std::size_t rows;
        std::size_t steps;
    };
    for (const step_case& c : std::vector<step_case>{{0, 0}, {7, 0}, {8, 1}, {12, 1}, {16, 2}, {65536, 8192}}) {
        const pack_result result = pack(rows_of(c.rows));
        EXPECT_EQ(result.song.orders.entries.size(), c.steps) << c.rows;
        // The rows are all silent, so however many whole steps there are, they share one block.
        // Without a whole step the table stays empty.
        EXPECT_EQ(result.song.blocks.blocks.size(), c.steps == 0 ? 0u : 1u) << c.rows;
    }
    // Rows 8 to 11 of a 12-row stream reach no block.
    row_stream twelve = rows_of(12, {7, 9});
    // Codes 1 and 2 occur nowhere else in the stream, so packing the partial step would add blocks
    // to the two expected.
    for (std::size_t row = 8; row < 12; ++row) {
        twelve.codes[0][row] = 1;
        twelve.codes[1][row] = 2;
    }
    const pack_result result = pack(twelve);
    ASSERT_EQ(result.song.blocks.blocks.size(), 2u);
    EXPECT_EQ(result.song.blocks.blocks[0], (block{7, 7, 7, 7, 7, 7, 7, 7}));
    EXPECT_EQ(result.song.blocks.blocks[1], (block{9, 9, 9, 9, 9, 9, 9, 9}));
}

TEST(block_packer, numbers_blocks_in_first_met_order_across_both_channels) {
    row_stream stream;
    auto add_step = [&](std::uint8_t first0, std::uint8_t first1) {
        for (std::size_t row = 0; row < 8; ++row) {
            // Only row 0 differs from silence, so the first code alone decides which block a
            // channel gets.
            append_row(stream, row == 0 ? row_codes{first0, first1} : row_codes{0, 0});
        }
    };
    add_step(56, 50);  // two new blocks: 0 then 1
    add_step(50, 56);  // each reused by the other channel
    add_step(44, 44);  // one new block serving both channels
    add_step(0, 0);    // silence: a fourth block
    add_step(56, 0);
    const pack_result result = pack(stream);
    // The last step adds nothing: 56 was met first as block 0, and silence became block 3 in the
    // step before.
    const std::vector<std::pair<int, int>> expected = {{0, 1}, {1, 0}, {2, 2}, {3, 3}, {0, 3}};
    EXPECT_EQ(entries_of(result.song), expected);
    ASSERT_EQ(result.song.blocks.blocks.size(), 4u);
    EXPECT_EQ(result.song.blocks.blocks[0], (block{56, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(result.song.blocks.blocks[2], (block{44, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(result.song.blocks.blocks[3], (block{}));
    EXPECT_TRUE(result.lines.empty());
}

TEST(block_packer, warns_past_255_blocks_and_wraps_the_order_bytes) {
    struct count_case {
        std::size_t distinct;
        std::vector<std::string> lines;
    };
    const std::vector<count_case> cases = {
        {255, {}},
        {256, {"Warning: Too many patterns (256 of 255 max)\n"}},
        {258, {"Warning: Too many patterns (258 of 255 max)\n"}},
        {8192, {"Warning: Too many patterns (8192 of 255 max)\n"}},
    };
    for (const count_case& c : cases) {
        const pack_result result = pack(distinct_blocks(c.distinct));
        EXPECT_EQ(result.lines, c.lines) << c.distinct;
        ASSERT_EQ(result.song.blocks.blocks.size(), c.distinct);
        const std::vector<order_entry>& entries = result.song.orders.entries;
        // Step i brings in block i, and even the smallest case has 255 steps, so index 254 exists
        // in all of them.
        EXPECT_EQ(entries[254].channel0, 254);
        // Entries 256 and 257 exist only in the larger cases; with 258 blocks, 257 is the last
        // index.
        if (c.distinct > 256) {
            EXPECT_EQ(entries[255].channel1, 255);
            EXPECT_EQ(entries[256].channel0, 0);  // block 256, kept modulo 256
            EXPECT_EQ(entries[257].channel0, 1);
        }
    }
}

TEST(block_packer, reaches_the_largest_table) {
    // Every step of a full-length song new in both channels: 16384 blocks.
    row_stream stream;
    for (std::size_t step = 0; step < 8192; ++step) {
        for (std::size_t row = 0; row < 8; ++row) {
            const auto low = static_cast<std::uint8_t>(step & 0xFF);
            const auto high = static_cast<std::uint8_t>(step >> 8);
            // The high part reaches at most 31, so channel 0 fills its rows with 0 to 31 and
            // channel 1 with 64 to 95, and their blocks never match. Step 300 gives 44 then seven
            // 1s, and 44 then seven 65s.
            append_row(stream, row == 0 ? row_codes{low, low} : row_codes{high, static_cast<std::uint8_t>(high + 64)});
        }
    }
    const pack_result result = pack(stream);
    EXPECT_EQ(result.song.blocks.blocks.size(), 16384u);
    EXPECT_EQ(result.lines, std::vector<std::string>{"Warning: Too many patterns (16384 of 255 max)\n"});
    // Two new blocks a step make the last one 2 * 8191 + 1 = 16383, which wraps to 255 in its
    // byte.
    EXPECT_EQ(result.song.orders.entries[8191].channel1, static_cast<std::uint8_t>(16383));
}
