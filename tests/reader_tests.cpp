// The XM reader: signature, header values, pattern walk, cell forms, and the
// song-wide pattern check that runs before any conversion.
#include "xm/module_reader.h"

#include "builder/module_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace xm_builder;

namespace {

// Several tests pass a temporary vector and go on using the image after it is gone, so they depend
// on the image not pointing back into the argument.
module_image image_of(const std::vector<std::uint8_t>& bytes) {
    return make_module_image(bytes.data(), bytes.size());
}

// The size comes from the string, not from a terminator, so a 16-character text gives exactly 16
// bytes.
module_image image_of(const std::string& text) {
    return make_module_image(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Three patterns with different header lengths and sizes, as the walk must step over them.
module_spec three_patterns() {
    // The walk tests work out their offsets from these patterns: 2 channels with 8, 16 and 24
    // rows. Changing a row count, the padding or the packing moves every later pattern.
    module_spec module;
    module.channels = 2;
    module.orders = {0, 1, 2};
    module.patterns = {empty_pattern(8, 2), empty_pattern(16, 2), empty_pattern(24, 2)};
    module.patterns[0].header_length = 12;  // three bytes of padding before the cells
    set_cell(module.patterns[0], 0, 0, note_cell(49));
    // Full packing stores 5 bytes for each cell even when it is empty, so this pattern takes 16 *
    // 2 * 5 = 160 bytes. The damage cases rely on that size.
    module.patterns[1].packing = cell_packing::full;
    return module;
}

}  // namespace

TEST(signature, matches_only_the_exact_seventeen_bytes) {
    struct signature_case {
        std::string bytes;
        bool expected;
    };
    const std::vector<signature_case> cases = {
        {"Extended Module: ", true},
        {"Extended Module: plus the rest of a header", true},
        {"Extended Module:", false},   // 16 bytes: too short to hold the signature
        {"Extended Module:X", false},  // the blank after the colon belongs to it
        {"extended module: ", false},  // case counts
        {"", false},
    };
    for (const signature_case& c : cases) {
        EXPECT_EQ(is_xm_module(image_of(c.bytes)), c.expected) << '"' << c.bytes << '"';
    }
}

TEST(song_header, reads_the_values_the_converter_uses) {
    module_spec module;
    module.channels = 6;
    module.tempo = 3;
    module.bpm = 150;
    module.orders = {2, 0, 1, 1};
    // The length is shorter than the four orders on purpose: entry 3 must still be read from the
    // table although the song ends before it.
    module.song_length = 3;
    // No patterns are added, so the 7 can only come from the header field, not from counting what
    // is stored.
    module.pattern_count = 7;
    const std::optional<song_header> header = read_song_header(image_of(build_module(module)));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->song_length, 3);
    EXPECT_EQ(header->channel_count, 6);
    EXPECT_EQ(header->pattern_count, 7);
    EXPECT_EQ(header->tempo, 3);
    EXPECT_EQ(header->bpm, 150);
    EXPECT_EQ(header->order_table[0], 2);
    EXPECT_EQ(header->order_table[3], 1);
    EXPECT_EQ(header->order_table[255], 0);
}

TEST(song_header, needs_the_whole_order_table) {
    std::vector<std::uint8_t> bytes = build_module(module_spec{});
    // The order table fills bytes 80 to 335, so 336 bytes is the smallest file that holds all of
    // it. Byte 335 gets a 9 to show that the last entry is really read.
    bytes.resize(336);
    bytes[80 + 255] = 9;
    const std::optional<song_header> header = read_song_header(image_of(bytes));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->order_table[255], 9);
    // One byte less cuts off entry 255, and the reader then gives no header at all rather than a
    // partly filled one.
    bytes.resize(335);
    EXPECT_FALSE(read_song_header(image_of(bytes)));
}

TEST(cell_decoding, reads_packed_and_full_cells) {
    struct cell_case {
        const char* what;
        std::vector<std::uint8_t> bytes;  // the cells view
        std::size_t offset;
        pattern_cell expected;
        // Counted from the start of the view, not from the cell: a 3-byte cell at offset 1 gives
        // 4.
        std::size_t next;
    };
    // A first byte with bit 7 set is a mask whose bits 0 to 4 announce note, instrument, volume,
    // effect and param, in that order. 0x8C sets bits 2 and 3, so 0x40 is skipped as volume and
    // 0x0F is the effect. Without bit 7 the byte is itself the note of a 5-byte cell, which is why
    // a read past the end, seeing 0, moves on by 5.
    const std::vector<cell_case> cases = {
        {"packed, nothing set", {0x80, 0x11}, 0, {0, 0, 0, 0}, 1},
        {"packed, every field", {0x9F, 49, 1, 64, 0x0E, 0x54}, 0, {49, 1, 0x0E, 0x54}, 6},
        {"packed, bits 5 and 6 mean nothing", {0xE3, 5, 2}, 0, {5, 2, 0, 0}, 3},
        {"packed, volume stepped over", {0x8C, 0x40, 0x0F}, 0, {0, 0, 0x0F, 0}, 3},
        {"packed, param alone", {0x90, 0x58}, 0, {0, 0, 0, 0x58}, 2},
        {"full, first byte 0", {0, 0, 0, 0, 0}, 0, {0, 0, 0, 0}, 5},
        {"full, every field", {49, 2, 64, 0x0E, 0x58}, 0, {49, 2, 0x0E, 0x58}, 5},
        {"at an offset", {0x80, 0x83, 53, 1}, 1, {53, 1, 0, 0}, 4},
        // Past the end of the view every byte reads as 0.
        {"packed, cut off", {0x83, 49}, 0, {49, 0, 0, 0}, 3},
        {"full, cut off", {60, 1}, 0, {60, 1, 0, 0}, 5},
        {"past the end", {0x9F}, 4, {0, 0, 0, 0}, 9},
    };
    for (const cell_case& c : cases) {
        const byte_view view{c.bytes.data(), c.bytes.size()};
        const decoded_cell decoded = decode_cell(view, c.offset);
        EXPECT_EQ(decoded.cell.note, c.expected.note) << c.what;
        EXPECT_EQ(decoded.cell.instrument, c.expected.instrument) << c.what;
        EXPECT_EQ(decoded.cell.effect, c.expected.effect) << c.what;
        EXPECT_EQ(decoded.cell.param, c.expected.param) << c.what;
        // The offset moves on by the full size of the cell even when the view ends inside it, so
        // it may lie beyond the view: the 2-byte packed case gives 3.
        EXPECT_EQ(decoded.next_offset, c.next) << c.what;
    }
}

TEST(cell_decoding, never_reads_the_next_patterns_bytes) {
    // Pattern 0 stores one cell's flag but not the note it announces; the
    // byte after it is pattern 1's header and must not be taken as the note.
    module_spec module = three_patterns();
    // The mask 0x81 announces a note, but the stored data ends there. A read running on would take
    // 9, the low byte of the next header length, as the note.
    module.patterns[0].data = std::vector<std::uint8_t>{0x81};
    const module_image image = image_of(build_module(module));
    const pattern_location location = locate_pattern(image, 0);
    const decoded_cell decoded = decode_cell(pattern_cells(image, location), 0);
    EXPECT_EQ(decoded.cell.note, 0);
}

TEST(pattern_walk, steps_over_each_header_and_its_data) {
    const module_spec module = three_patterns();
    const module_image image = image_of(build_module(module));
    // The sizes come from the encoder, so the expected offsets follow the packing of each pattern
    // instead of being fixed numbers.
    const std::size_t size0 = encode_cells(module.patterns[0]).size();
    const std::size_t size1 = encode_cells(module.patterns[1]).size();
    struct walk_case {
        unsigned number;
        std::uint32_t rows;
        std::size_t data_offset;
    };
    // Each offset adds the header and data of the patterns before it, then the pattern's own
    // header: 12 bytes for pattern 0, 9 for the others.
    const std::vector<walk_case> cases = {
        {0, 8, 336 + 12},
        {1, 16, 336 + 12 + size0 + 9},
        {2, 24, 336 + 12 + size0 + 9 + size1 + 9},
    };
    for (const walk_case& c : cases) {
        const pattern_location location = locate_pattern(image, c.number);
        EXPECT_FALSE(location.damaged_pattern) << c.number;
        EXPECT_EQ(location.row_count, c.rows) << c.number;
        EXPECT_EQ(location.data_offset, c.data_offset) << c.number;
    }
    EXPECT_EQ(locate_pattern(image, 0).data_size, size0);
    EXPECT_EQ(locate_pattern(image, 1).data_size, size1);
    EXPECT_EQ(locate_pattern(image, 2).data_size, 24u * 2u);  // one 0x80 byte per empty cell
    EXPECT_EQ(image.bytes[locate_pattern(image, 0).data_offset], 0x83);  // the C-4 cell
}

TEST(pattern_walk, starts_at_336_whatever_the_header_size_field_says) {
    module_spec module = three_patterns();
    // The field counts from offset 60, so a walk that trusted it would start at 360, inside the
    // stored patterns, instead of at 336.
    module.header_size = 300;
    const pattern_location location = locate_pattern(image_of(build_module(module)), 0);
    EXPECT_EQ(location.data_offset, 336u + 12u);
}

TEST(pattern_walk, reports_the_first_pattern_outside_the_file) {
    const module_spec module = three_patterns();
    const std::vector<std::uint8_t> whole = build_module(module);
    // This is where the header of pattern 1 starts, so each cut below can be given as a distance
    // from it.
    const std::size_t pattern1 = 336 + 12 + encode_cells(module.patterns[0]).size();

    struct damage_case {
        const char* what;
        std::size_t keep;  // bytes of the file kept
        unsigned wanted;
        std::optional<unsigned> damaged;
    };
    // The walk stops at the first pattern that does not fit, so asking for 2 reports 1. Damage
    // after the wanted pattern does not count: pattern 0 is still found when pattern 1 is cut.
    const std::vector<damage_case> cases = {
        {"header of pattern 1 cut after 8 bytes", pattern1 + 8, 2, 1u},
        {"header of pattern 1 cut after 8 bytes, pattern 0 still fine", pattern1 + 8, 0, std::nullopt},
        {"data of pattern 1 one byte short", pattern1 + 9 + 16 * 2 * 5 - 1, 1, 1u},
        {"data of pattern 1 complete", pattern1 + 9 + 16 * 2 * 5, 1, std::nullopt},
        {"file ends inside the song header", 100, 0, 0u},
    };
    for (const damage_case& c : cases) {
        const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(c.keep));
        const pattern_location location = locate_pattern(image_of(cut), c.wanted);
        EXPECT_EQ(location.damaged_pattern, c.damaged) << c.what;
        if (c.damaged) {
            // A damaged location has no rows, so a loop over its rows does nothing.
            EXPECT_EQ(location.row_count, 0u) << c.what;
        }
    }
}

TEST(pattern_walk, a_huge_header_length_does_not_wrap_around) {
    module_spec module = three_patterns();
    std::vector<std::uint8_t> bytes = build_module(module);
    // In 32 bits, 336 + 4294967295 wraps to 335, which would look like a position inside the file.
    // The sum has to be made in a wider type or checked before adding.
    for (std::size_t i = 0; i < 4; ++i) bytes[336 + i] = 0xFF;  // header length 4294967295
    EXPECT_EQ(locate_pattern(image_of(bytes), 0).damaged_pattern, 0u);
    EXPECT_EQ(locate_pattern(image_of(bytes), 2).damaged_pattern, 0u);
}

TEST(pattern_walk, a_pattern_number_past_the_count_plays_64_empty_rows) {
    module_spec module = three_patterns();
    // The stored pattern 2 has 24 rows, so a result of 64 shows that the count decides, not the
    // bytes in the file.
    module.pattern_count = 2;  // pattern 2 is in the file but not counted
    const module_image image = image_of(build_module(module));
    const song_header header = *read_song_header(image);
    for (unsigned number : {2u, 3u, 255u}) {
        const pattern_location location = locate_played_pattern(image, header, number);
        EXPECT_EQ(location.row_count, 64u) << number;
        // The view is empty, and since cells past the end of a view decode as zeros, all 64 rows
        // come out empty.
        EXPECT_EQ(pattern_cells(image, location).size, 0u) << number;
        EXPECT_FALSE(location.damaged_pattern) << number;
    }
    // Pattern 1 is the last one counted and keeps its own 16 rows, which pins the limit at number
    // < count.
    EXPECT_EQ(locate_played_pattern(image, header, 1).row_count, 16u);
}

namespace {

struct song_check_case {
    const char* what;
    module_spec module;
    std::size_t keep;  // bytes of the file kept, 0 for all
    pattern_fault fault;
    // Compared only when the expected fault is damaged; the 0 in the other cases is a filler.
    unsigned pattern_number;
};

// A pattern that claims `rows` rows but stores no cells.
pattern_spec dataless_pattern(std::uint16_t rows) {
    // Built with 0 rows so that no cells are encoded; the row count is raised afterwards. The
    // pattern then takes just its 9-byte header, and huge songs stay tiny files.
    pattern_spec pattern = empty_pattern(0, 2);
    pattern.rows = rows;
    return pattern;
}

module_spec song_of(std::vector<std::uint8_t> orders, std::vector<pattern_spec> patterns) {
    module_spec module;
    module.channels = 2;
    module.orders = std::move(orders);
    module.patterns = std::move(patterns);
    return module;
}

}  // namespace

TEST(song_check, finds_the_first_fault_in_song_order) {
    // The row counts are chosen around the limit of 65536: 65535 + 1 just fits, one more row of
    // pattern 2 breaks it, and 65535 + 64 for an unstored pattern goes over too.
    const std::vector<pattern_spec> big = {dataless_pattern(65535), dataless_pattern(8), dataless_pattern(1)};
    // The end of the third header, 363. Keeping one byte less damages pattern 2 alone.
    const std::size_t three_headers = 336 + 3 * 9;
    // Rows add up per position played, so a repeated pattern counts again: 256 positions of 256
    // rows make exactly 65536. Whichever fault comes first in the order list wins: {0, 0, 2}
    // passes the limit at its second position, before the damaged pattern 2 is reached, while {2,
    // 0, 0} meets the damage first.
    const std::vector<song_check_case> cases = {
        {"a sound song", song_of({1, 2, 1}, big), 0, pattern_fault::none, 0},
        {"exactly 65536 rows", song_of({0, 2}, big), 0, pattern_fault::none, 0},
        {"65537 rows", song_of({0, 2, 2}, big), 0, pattern_fault::too_many_rows, 0},
        {"unstored patterns count 64 rows", song_of({0, 7}, big), 0, pattern_fault::too_many_rows, 0},
        {"256 full-length positions", song_of(std::vector<std::uint8_t>(256, 0), {dataless_pattern(256)}), 0,
         pattern_fault::none, 0},
        {"pattern 2 cut off, named at position 1", song_of({1, 2, 0}, big), three_headers - 1,
         pattern_fault::damaged, 2},
        {"pattern 2 cut off but never played", song_of({1, 1}, big), three_headers - 1, pattern_fault::none, 0},
        {"pattern 1 cut off, walked over to reach 2", song_of({2}, big), 336 + 9 + 5, pattern_fault::damaged, 1},
        {"too many rows before the damage", song_of({0, 0, 2}, big), three_headers - 1,
         pattern_fault::too_many_rows, 0},
        {"damage before too many rows", song_of({2, 0, 0}, big), three_headers - 1, pattern_fault::damaged, 2},
    };
    for (const song_check_case& c : cases) {
        std::vector<std::uint8_t> bytes = build_module(c.module);
        if (c.keep != 0) bytes.resize(c.keep);
        const module_image image = image_of(bytes);
        // The header can be used without a check because every cut in the table keeps more than
        // 336 bytes.
        const song_check check = check_song_patterns(image, *read_song_header(image));
        EXPECT_EQ(check.fault, c.fault) << c.what;
        if (c.fault == pattern_fault::damaged) {
            EXPECT_EQ(check.pattern_number, c.pattern_number) << c.what;
        }
    }
}
