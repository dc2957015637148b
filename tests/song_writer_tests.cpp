// Output naming, the source text line by line, and writing it safely.
#include "output/song_writer.h"

#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

using test_files::folder_entries;
using test_files::read_text;
using test_files::scratch_folder;

namespace {

// Wraps the rows in the list type song_of takes, so a case can be written as plain braces.
order_list orders_of(std::vector<order_entry> entries) {
    return order_list{std::move(entries)};
}

block_table blocks_of(std::vector<block> blocks) {
    return block_table{std::move(blocks)};
}

converted_song song_of(std::int32_t tempo_word, order_list orders, block_table blocks) {
    return converted_song{tempo_word, packed_song{std::move(blocks), std::move(orders)}};
}

}  // namespace

// The two characters go whatever they are and "asm" is put on: "tune.mod" loses "od" and becomes
// "tune.masm". A name of two characters or fewer leaves nothing in front, so even the empty name
// gives "asm".
TEST(output_name, replaces_the_last_two_characters) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"song.xm", "song.asm"},
        {"SONG.XM", "SONG.asm"},
        {"tune.mod", "tune.masm"},
        {"xm", "asm"},
        {"x", "asm"},
        {"", "asm"},
        {"music/intro.xm", "music/intro.asm"},
        {"../a b/ü.xm", "../a b/ü.asm"},
        {std::string(3000, 'a') + ".xm", std::string(3000, 'a') + ".asm"},
    };
    for (const auto& c : cases) EXPECT_EQ(output_name_for(c.first), c.second) << c.first;
}

// 3559 is hex de7, padded to four digits. Each order number prints one higher than it is stored,
// so {0, 1} reads #01,#02, while block codes print as stored: 56 is #38.
TEST(source_text, worked_example) {
    const block held_c4{56, 56, 56, 56, 56, 56, 56, 56};
    const std::string text = format_song_source(song_of(3559, orders_of({{0, 1}, {0, 1}}), blocks_of({held_c4, block{}})));
    EXPECT_EQ(text,
              "module\n"
              "\tdw #0de7\n"
              "\tdw .p-8\n"
              "\tdb #01,#02\n"
              "\tdb #01,#02\n"
              "\tdb #00\n"
              ".p\n"
              "\tdb #38,#38,#38,#38,#38,#38,#38,#38\n"
              "\tdb #00,#00,#00,#00,#00,#00,#00,#00\n");
}

TEST(source_text, edge_values) {
    struct text_case {
        const char* what;
        std::int32_t tempo_word;
        std::vector<order_entry> entries;
        std::vector<block> blocks;
        std::string expected;
    };
    // Every text ends its orders with the zero byte and then opens the block list, even when both
    // lists are empty.
    const std::string tail = "\tdb #00\n.p\n";
    // Four digits are a minimum width and not a cut: 71835 keeps all five as #1189b. A negative
    // word prints as its unsigned 32-bit pattern, so -1 gives eight f's.
    const std::vector<text_case> cases = {
        {"an empty song", 3559, {}, {}, "module\n\tdw #0de7\n\tdw .p-8\n" + tail},
        {"tempo word 0", 0, {}, {}, "module\n\tdw #0000\n\tdw .p-8\n" + tail},
        {"five-digit tempo word", 71835, {}, {}, "module\n\tdw #1189b\n\tdw .p-8\n" + tail},
        {"tempo word 65536", 65536, {}, {}, "module\n\tdw #10000\n\tdw .p-8\n" + tail},
        {"the most negative tempo word", INT32_MIN, {}, {}, "module\n\tdw #80000000\n\tdw .p-8\n" + tail},
        {"tempo word -1", -1, {}, {}, "module\n\tdw #ffffffff\n\tdw .p-8\n" + tail},
        {"order entries are 1-based, 255 prints as #100",
         1,
         {{0, 0}, {255, 14}, {9, 254}},
         {},
         "module\n\tdw #0001\n\tdw .p-8\n\tdb #01,#01\n\tdb #100,#0f\n\tdb #0a,#ff\n" + tail},
        {"block codes in lowercase hex",
         1,
         {},
         {{0, 44, 255, 10, 171, 3, 16, 254}},
         "module\n\tdw #0001\n\tdw .p-8\n" + tail + "\tdb #00,#2c,#ff,#0a,#ab,#03,#10,#fe\n"},
    };
    for (const text_case& c : cases) {
        EXPECT_EQ(format_song_source(song_of(c.tempo_word, orders_of(c.entries), blocks_of(c.blocks))), c.expected) << c.what;
    }
}

TEST(source_text, a_text_longer_than_one_piece_is_whole) {
    // 8192 order lines and 4096 blocks: about 250 KB, made and handed on in
    // pieces of 64 KiB, must read exactly as the lines written one by one.
    std::vector<order_entry> entries;
    std::string expected = "module\n\tdw #1234\n\tdw .p-8\n";
    char line[64];
    for (unsigned step = 0; step < 8192; ++step) {
        // Both casts wrap at 256. Multiplying by 7 takes channel0 through all 256 values every 256
        // steps, and step >> 5 climbs from 0 to 255 over the whole run, so both columns reach the
        // three-digit #100.
        const order_entry entry{static_cast<std::uint8_t>(step * 7), static_cast<std::uint8_t>(step >> 5)};
        entries.push_back(entry);
        // Adding 1u widens the byte first, so 255 becomes 256 and doesn't wrap to 0.
        std::snprintf(line, sizeof line, "\tdb #%2.2x,#%2.2x\n", entry.channel0 + 1u, entry.channel1 + 1u);
        expected += line;
    }
    expected += "\tdb #00\n.p\n";
    std::vector<block> blocks;
    for (unsigned number = 0; number < 4096; ++number) {
        block codes;
        // The row term makes the codes within a block differ and the number term shifts them from
        // block to block, so a lost, repeated or swapped piece would show in the comparison.
        for (std::size_t row = 0; row < codes.size(); ++row) codes[row] = static_cast<std::uint8_t>(number * 31 + row * 17);
        blocks.push_back(codes);
        expected += "\tdb ";
        for (std::size_t row = 0; row < codes.size(); ++row) {
            std::snprintf(line, sizeof line, "#%2.2x%c", codes[row], row + 1 < codes.size() ? ',' : '\n');
            expected += line;
        }
    }
    std::vector<std::size_t> pieces;
    std::string text;
    // A piece comes as a pointer and a length, so it is appended by its size and not read as a
    // terminated string.
    EXPECT_TRUE(put_song_source(song_of(0x1234, orders_of(entries), blocks_of(blocks)), [&](const char* piece, std::size_t size) {
        pieces.push_back(size);
        text.append(piece, size);
        return true;
    }));
    EXPECT_EQ(text, expected);
    EXPECT_GT(pieces.size(), 3u);
    for (const std::size_t size : pieces) EXPECT_LE(size, 64u * 1024u);
    // A piece that cannot be written stops the rest.
    std::size_t offered = 0;
    // The same long song is used because it needs several pieces: a count of one then shows that
    // the refusal ended the output.
    EXPECT_FALSE(put_song_source(song_of(0x1234, orders_of(entries), blocks_of(blocks)), [&](const char*, std::size_t) {
        ++offered;
        return false;
    }));
    EXPECT_EQ(offered, 1u);
}

class song_file : public scratch_folder {};

TEST_F(song_file, replaces_an_existing_output_and_leaves_nothing_else) {
    const std::string input = path_of("song.xm");
    test_files::write_text(input, "not read by the writer");
    // The old text is the longer one, so writing over it in place without cutting it would leave
    // its tail behind.
    test_files::write_text(folder / "song.asm", "an older conversion, much longer than the new one\n");
    ASSERT_TRUE(write_song_source(input, song_of(0, orders_of({}), blocks_of({}))));
    EXPECT_EQ(read_text(folder / "song.asm"), "module\n\tdw #0000\n\tdw .p-8\n\tdb #00\n.p\n");
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"song.asm", "song.xm"}));
}

TEST_F(song_file, a_failed_write_keeps_what_was_there) {
    // The output name is taken by a folder holding a file: the rename fails,
    // and neither the folder nor a temporary file may be left changed.
    std::filesystem::create_directory(folder / "song.asm");
    test_files::write_text(folder / "song.asm" / "keep", "kept");
    // The input song.xm is never created here: the writer takes only the output's name from that
    // path, and the listing below therefore holds the folder alone.
    EXPECT_FALSE(write_song_source(path_of("song.xm"), song_of(3559, orders_of({{0, 0}}), blocks_of({block{}}))));
    EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"song.asm"});
    EXPECT_EQ(read_text(folder / "song.asm" / "keep"), "kept");
}

TEST_F(song_file, a_missing_folder_is_a_failed_write) {
    // Nothing creates "gone", and the empty listing afterwards shows that the writer doesn't
    // create it either.
    EXPECT_FALSE(write_song_source(path_of("gone/song.xm"), song_of(3559, orders_of({}), blocks_of({}))));
    EXPECT_TRUE(folder_entries(folder).empty());
}
