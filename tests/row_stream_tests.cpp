// The row stream: channel rules, hits, finetune, held codes across patterns,
// the warnings in song order, and patterns whose data ends early.
#include "convert/row_stream.h"

#include "builder/module_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace xm_builder;

namespace {

// What one walk gives: the pair of codes for each row of the song, and the messages in the order
// in which they were sent.
struct walk_result {
    std::vector<row_codes> rows;
    std::vector<std::string> lines;
};

// Builds the module, reads it back through the image and header, and walks it with the real note
// codes. The header is dereferenced unchecked, so the spec has to give a module whose header can
// be read.
walk_result walk(const module_spec& module) {
    walk_result result;
    const std::vector<std::uint8_t> bytes = build_module(module);
    const module_image image = make_module_image(bytes.data(), bytes.size());
    const message_sink sink{[&](const std::string& line) { result.lines.push_back(line); }};
    const row_stream stream = build_row_stream(image, *read_song_header(image), build_note_codes(), sink);
    // The stream keeps one list of codes per channel, and a row is the pair at the same index, so
    // the lists must be equally long.
    EXPECT_EQ(stream.codes[0].size(), stream.codes[1].size());
    for (std::size_t row = 0; row < row_count(stream); ++row) result.rows.push_back(row_at(stream, row));
    return result;
}

// Takes one channel's column out of the rows, so that a case can state its expected codes as a
// list down the pattern.
std::vector<std::uint8_t> channel_codes(const std::vector<row_codes>& rows, std::size_t channel) {
    std::vector<std::uint8_t> codes;
    for (const row_codes& row : rows) codes.push_back(row[channel]);
    return codes;
}

// Despite the "ptn:" label the number is the position in the song: pattern 3 played at position 1
// warns with ptn:01. The precision in %2.2x means at least two hexadecimal digits, so larger
// numbers print whole.
std::string note_warning(unsigned position, unsigned row, int channel) {
    // The longest text, with 8 hexadecimal digits in both numbers and 11 characters for the
    // channel, is 71 characters, so 80 hold it and its terminator.
    char line[80];
    std::snprintf(line, sizeof line, "Warning: Note out of range (ptn:%2.2x row:%2.2x chn:%i)\n", position, row,
                  channel);
    return line;
}

// Unlike note_warning this prints the pattern's own number, marked with '#'.
std::string length_warning(unsigned pattern) {
    char line[80];
    std::snprintf(line, sizeof line, "Warning: Patterns length should be multiple of 8 (ptn:#%2.2x)\n", pattern);
    return line;
}

// The cell is taken by value, so the caller's stays as it was; note and instrument are kept and
// only the effect is replaced.
cell_spec with_effect(cell_spec cell, std::uint8_t effect, std::uint8_t param) {
    cell.effect = effect;
    cell.param = param;
    return cell;
}

struct placed_cell {
    std::size_t row;
    std::size_t channel;
    cell_spec cell;
};

struct rule_case {
    const char* what;
    std::vector<placed_cell> cells;  // in one 8-row pattern of 4 channels
    // One code per row. A 0 stands both for silence and for a row in which the channel is not
    // written; the rows after it show which it was, as an unwritten row is followed by the held
    // code again.
    std::vector<std::uint8_t> channel0;
    std::vector<std::uint8_t> channel1;
    // The exact messages in order; an empty list means that the case must not warn at all.
    std::vector<std::string> warnings;
};

// Their codes are 56 for C-4, 50 for D-4 and 45 for E-4, so a higher note has a lower code. A-1 is
// one semitone below the lowest note with a code.
constexpr std::uint8_t C4 = 49, D4 = 51, E4 = 53, A1 = 22;

}  // namespace

// The parameter is the way cells are stored, packed or full. The same cells must give the same
// codes and warnings in both forms.
class channel_rules : public ::testing::TestWithParam<cell_packing> {};

// E5x adds x - 8 to the code: E50 turns 56 into 48 and E5F turns it into 63. The sum is kept in a
// byte, so E57 on a note without a code gives 0 - 1 = 255. E57 on E-4 gives 44, the value of a
// hit, but as a held code it lasts until the next note, where a hit takes one row.
TEST_P(channel_rules, turn_cells_into_codes) {
    const std::vector<rule_case> cases = {
        {"channel 0 is silent until its first note",
         {{3, 0, note_cell(C4)}},
         {0, 0, 0, 56, 56, 56, 56, 56},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {}},
        {"a note too low gives 0 and warns, and 0 is held",
         {{0, 0, note_cell(C4)}, {1, 0, note_cell(A1)}},
         {56, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {note_warning(0, 1, 0)}},
        {"E-4 plays as 45, not as the hit", {{0, 1, note_cell(E4)}}, {0, 0, 0, 0, 0, 0, 0, 0},
         {45, 45, 45, 45, 45, 45, 45, 45}, {}},
        {"a key-off silences and stays silent",
         {{0, 0, note_cell(C4)}, {2, 0, key_off_cell()}},
         {56, 56, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {}},
        {"E58 keeps the note, E50 lowers it by 8, E5F raises it by 7, and the result is held",
         {{0, 0, finetuned_cell(C4, 8)}, {1, 0, finetuned_cell(C4, 0)}, {2, 0, finetuned_cell(C4, 15)}},
         {56, 48, 63, 63, 63, 63, 63, 63},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {}},
        {"E57 on a note too low wraps to 255 and warns twice",
         {{0, 1, finetuned_cell(1, 7)}},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {255, 255, 255, 255, 255, 255, 255, 255},
         {note_warning(0, 0, 1), note_warning(0, 0, 1)}},
        {"a finetuned 44 is not moved off the hit value",
         {{0, 0, finetuned_cell(E4, 7)}},
         {44, 44, 44, 44, 44, 44, 44, 44},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {}},
        {"a hit in channel 3 replaces channel 0 for one row",
         {{0, 0, note_cell(C4)}, {2, 3, hit_cell()}},
         {56, 56, 44, 56, 56, 56, 56, 56},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {}},
        {"a hit in channel 0 leaves its held note",
         {{0, 0, note_cell(C4)}, {1, 0, hit_cell()}},
         {56, 44, 56, 56, 56, 56, 56, 56},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {}},
        {"a hit in channel 1 leaves channel 1 unwritten for that row",
         {{0, 1, note_cell(D4)}, {2, 1, hit_cell()}},
         {0, 0, 44, 0, 0, 0, 0, 0},
         {50, 50, 0, 50, 50, 50, 50, 50},
         {}},
        {"a hit wins over a new note in channel 0 of the same row, which is still held",
         {{0, 0, note_cell(C4)}, {0, 2, hit_cell()}},
         {44, 56, 56, 56, 56, 56, 56, 56},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {}},
        {"only instrument 2 at C-4 is a hit",
         {{0, 0, note_cell(C4)}, {1, 2, note_cell(C4, 1)}, {2, 3, note_cell(D4, 2)}, {3, 2, note_cell(0, 2)}},
         {56, 56, 56, 56, 56, 56, 56, 56},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {}},
        {"another instrument in channel 1 writes 0 and keeps the held note",
         {{0, 1, note_cell(D4)}, {1, 1, note_cell(D4, 3)}},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {50, 0, 50, 50, 50, 50, 50, 50},
         {}},
        {"a note without an instrument writes 0",
         {{0, 0, note_cell(C4)}, {1, 0, note_cell(60, 0)}},
         {56, 0, 56, 56, 56, 56, 56, 56},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {}},
        {"notes 98 and up write 0",
         {{0, 0, note_cell(C4)}, {1, 0, note_cell(98)}, {3, 0, note_cell(127)}},
         {56, 0, 56, 0, 56, 56, 56, 56},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {}},
        {"other effects change nothing",
         {{0, 0, with_effect(note_cell(C4), 0x0F, 0x03)}, {2, 0, with_effect(note_cell(D4), 0x0E, 0x61)},
          {4, 1, with_effect(note_cell(C4), 0x05, 0x58)}, {5, 1, with_effect(cell_spec{}, 0x0E, 0x50)}},
         {56, 56, 50, 50, 50, 50, 50, 50},
         {0, 0, 0, 0, 56, 56, 56, 56},
         {}},
        {"channels 2 and up play nothing but hits",
         {{0, 2, note_cell(C4)}, {0, 3, key_off_cell()}, {1, 2, note_cell(A1)}},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {}},
        {"within a row channel 0 warns before channel 1",
         {{4, 0, note_cell(1)}, {4, 1, note_cell(2)}},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {note_warning(0, 4, 0), note_warning(0, 4, 1)}},
    };
    for (const rule_case& c : cases) {
        module_spec module;
        module.channels = 4;
        module.orders = {0};
        // The pattern is made for the same four channels that the module declares, so each stored
        // row has as many cells as the walk reads.
        module.patterns = {empty_pattern(8, 4)};
        module.patterns[0].packing = GetParam();
        for (const placed_cell& placed : c.cells) set_cell(module.patterns[0], placed.row, placed.channel, placed.cell);
        const walk_result result = walk(module);
        // The case's words are added to each check because all the cases run in one test and a
        // failure would not show which one it was.
        EXPECT_EQ(channel_codes(result.rows, 0), c.channel0) << c.what;
        EXPECT_EQ(channel_codes(result.rows, 1), c.channel1) << c.what;
        EXPECT_EQ(result.lines, c.warnings) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(cell_forms, channel_rules, ::testing::Values(cell_packing::packed, cell_packing::full),
                         [](const ::testing::TestParamInfo<cell_packing>& info) {
                             // gtest uses this text as the end of the test's name, so it must be
                             // unique and hold only letters, digits or underscores.
                             return info.param == cell_packing::packed ? std::string("packed") : std::string("full");
                         });

TEST(song_walk, holds_notes_across_patterns_and_positions) {
    module_spec module;
    module.channels = 2;
    module.orders = {0, 1, 1};
    module.patterns = {empty_pattern(8, 2), empty_pattern(8, 2)};
    set_cell(module.patterns[0], 6, 0, note_cell(C4));
    set_cell(module.patterns[0], 7, 1, note_cell(D4));
    set_cell(module.patterns[1], 4, 1, key_off_cell());
    const walk_result result = walk(module);
    // Three positions of 8 rows: pattern 0 is rows 0 to 7, and pattern 1 is played twice, from
    // rows 8 and 16.
    ASSERT_EQ(result.rows.size(), 24u);
    EXPECT_EQ(result.rows[8], (row_codes{56, 50}));
    // Row 12 is row 4 of pattern 1, where channel 1 gets its key-off. Channel 0 still holds the
    // C-4 from row 6.
    EXPECT_EQ(result.rows[12], (row_codes{56, 0}));
    EXPECT_EQ(result.rows[16], (row_codes{56, 0}));  // the key-off is held into the next position
    EXPECT_EQ(result.rows[23], (row_codes{56, 0}));
}

TEST(song_walk, warns_in_song_order_with_positions_and_pattern_numbers) {
    // Pattern 3 has 12 rows and a note too low in channel 1 at row 3; it is
    // played at positions 1 and 2, after an eight-row pattern 0.
    module_spec module;
    module.channels = 2;
    // The position and the pattern number differ here, so a message that used one for the other
    // would not match.
    module.orders = {0, 3, 3};
    module.patterns = {empty_pattern(8, 2), empty_pattern(8, 2), empty_pattern(8, 2), empty_pattern(12, 2)};
    set_cell(module.patterns[3], 3, 1, note_cell(5));
    const walk_result result = walk(module);
    // 8 + 12 + 12: an uneven pattern is walked in full, not cut or filled to a multiple of 8.
    EXPECT_EQ(result.rows.size(), 32u);
    // The length warning comes as a pattern starts, before the notes in it, and both are repeated
    // each time the pattern is played.
    const std::vector<std::string> expected = {length_warning(3), note_warning(1, 3, 1), length_warning(3),
                                               note_warning(2, 3, 1)};
    EXPECT_EQ(result.lines, expected);
}

TEST(song_walk, row_numbers_above_ff_print_in_full) {
    module_spec module;
    module.channels = 2;
    module.orders = {0};
    // 264 is 33 * 8, so no length warning joins the one expected; row 260 is 104 in hexadecimal.
    module.patterns = {empty_pattern(264, 2)};
    set_cell(module.patterns[0], 260, 0, note_cell(3));
    EXPECT_EQ(walk(module).lines, std::vector<std::string>{note_warning(0, 260, 0)});
}

TEST(song_walk, plays_an_unstored_pattern_as_64_empty_rows) {
    module_spec module;
    module.channels = 2;
    // Only pattern 0 is stored, so position 1 names a pattern that the module lacks. It adds 64
    // rows, and the song is 8 + 64 + 8 = 80.
    module.orders = {0, 5, 0};
    module.patterns = {empty_pattern(8, 2)};
    set_cell(module.patterns[0], 0, 0, note_cell(C4));
    set_cell(module.patterns[0], 0, 1, note_cell(D4));
    const walk_result result = walk(module);
    ASSERT_EQ(result.rows.size(), 80u);
    // Empty rows hold the codes, so the notes from the first row sound through the gap, and no
    // warning is sent for it.
    for (std::size_t row = 8; row < 72; ++row) EXPECT_EQ(result.rows[row], (row_codes{56, 50})) << row;
    EXPECT_TRUE(result.lines.empty());
}

TEST(song_walk, cells_past_the_patterns_data_are_empty) {
    // Pattern 1 stores only its first row and half a cell of the second, then
    // pattern 2's header follows; none of those bytes may be taken as cells.
    module_spec module;
    module.channels = 4;
    module.orders = {0, 1};
    module.patterns = {empty_pattern(8, 4), empty_pattern(8, 4), empty_pattern(8, 4)};
    set_cell(module.patterns[0], 0, 0, note_cell(C4));
    set_cell(module.patterns[0], 0, 1, note_cell(D4));
    pattern_spec& short_one = module.patterns[1];
    set_cell(short_one, 0, 1, note_cell(E4));
    // A-1 is chosen because it has no code: were its cut-off instrument taken as 1, channel 0
    // would warn and hold 0 instead of 56.
    set_cell(short_one, 1, 0, note_cell(A1));
    std::vector<std::uint8_t> data = encode_cells(short_one);
    data.resize(6 + 2);  // row 0: 0x80 0x83 53 1 0x80 0x80; then 0x83 and the note, not the instrument
    // Giving the bytes directly replaces the cells in the built module, while the pattern still
    // declares its 8 rows.
    short_one.data = data;
    // Were the reader to run on into pattern 2, its header would give the cut
    // cell instrument 1 and its cells would play note 60.
    module.patterns[2].header_length = 1;
    for (std::size_t row = 0; row < 8; ++row) set_cell(module.patterns[2], row, 0, note_cell(60));
    const walk_result result = walk(module);
    // Data that ends early doesn't shorten the pattern; all of its 8 declared rows are walked.
    ASSERT_EQ(result.rows.size(), 16u);
    EXPECT_EQ(result.rows[8], (row_codes{56, 45}));
    EXPECT_EQ(result.rows[9], (row_codes{0, 45}));  // A-1 without its instrument: unwritten
    for (std::size_t row = 10; row < 16; ++row) EXPECT_EQ(result.rows[row], (row_codes{56, 45})) << row;
    EXPECT_TRUE(result.lines.empty());
}

TEST(song_walk, a_pattern_without_data_holds_the_codes) {
    module_spec module;
    module.channels = 2;
    module.orders = {0, 1};
    module.patterns = {empty_pattern(8, 2), empty_pattern(0, 2)};
    // Set after empty_pattern(0, 2) so that the header declares 16 rows while the builder has no
    // cells to write. The song is then 8 + 16 = 24 rows.
    module.patterns[1].rows = 16;  // rows, but no cells stored
    set_cell(module.patterns[0], 7, 0, note_cell(C4));
    const walk_result result = walk(module);
    ASSERT_EQ(result.rows.size(), 24u);
    for (std::size_t row = 8; row < 24; ++row) EXPECT_EQ(result.rows[row], (row_codes{56, 0})) << row;
}

TEST(song_walk, walks_65535_channels_of_empty_patterns) {
    module_spec module;
    module.channels = 65535;
    // 255 positions of pattern 0 and one last position of pattern 1, each of 256 rows, make 65536
    // rows. With 65535 channels that is about 4.3 billion cells, hardly any of them stored.
    module.orders.assign(256, 0);
    module.orders[255] = 1;
    // Zero rows keep the spec from building cells for 65535 channels; the row counts are set on
    // their own below.
    module.patterns = {empty_pattern(0, 65535), empty_pattern(0, 65535)};
    module.patterns[0].rows = 256;
    module.patterns[1].rows = 256;
    // Pattern 1 starts with a note in channel 0 and a hit in channel 2, then its data ends.
    module.patterns[1].data = std::vector<std::uint8_t>{0x83, C4, 1, 0x80, 0x83, 49, 2};
    const walk_result result = walk(module);
    ASSERT_EQ(result.rows.size(), 65536u);
    EXPECT_EQ(result.rows[0], (row_codes{0, 0}));
    EXPECT_EQ(result.rows[65279], (row_codes{0, 0}));
    // 255 * 256 = 65280 is the first row of pattern 1. The hit in channel 2 takes channel 0's
    // place for this row, and the C-4 beside it is heard from the next row on.
    EXPECT_EQ(result.rows[65280], (row_codes{44, 0}));
    EXPECT_EQ(result.rows[65281], (row_codes{56, 0}));
    // The data ended within row 65280, so the rest of the pattern is empty and the note is held to
    // the last row.
    EXPECT_EQ(result.rows[65535], (row_codes{56, 0}));
}

TEST(song_walk, a_song_of_fewer_than_two_channels_reads_only_the_cells_it_has) {
    // The run rejects such songs first; the walk itself still reads no cell a
    // row does not have. With one channel every cell is channel 0's; with none
    // the cells are never reached and the codes hold.
    module_spec module;
    module.orders = {0};
    module.patterns = {empty_pattern(8, 1)};
    set_cell(module.patterns[0], 0, 0, note_cell(C4));
    set_cell(module.patterns[0], 4, 0, key_off_cell());
    // Matches the single cell stored per row. Channel 1 has no cell to read, so its code stays 0.
    module.channels = 1;
    const walk_result one = walk(module);
    ASSERT_EQ(one.rows.size(), 8u);
    EXPECT_EQ(one.rows[3], (row_codes{56, 0}));
    EXPECT_EQ(one.rows[4], (row_codes{0, 0}));
    // The pattern still stores its cells, but the header now declares no channels, so neither the
    // note nor the key-off may be read. The 8 rows are still walked.
    module.channels = 0;
    const walk_result none = walk(module);
    ASSERT_EQ(none.rows.size(), 8u);
    for (const row_codes& codes : none.rows) EXPECT_EQ(codes, (row_codes{0, 0}));
}
