// The output through a real Z80 assembler: pasmo turns it into the bytes the
// engine reads, and those bytes are checked the way the engine walks them.
// Skipped when pasmo is not installed, unless XM2TARV_REQUIRE_PASMO is set.
#include "convert/conversion.h"
#include "convert/engine_units.h"
#include "convert/row_stream.h"
#include "output/song_writer.h"

#include "builder/module_builder.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace xm_builder;
using test_files::quoted;

namespace {

// One module to convert and assemble. what labels its failures, and a blocks of 0 leaves the
// number of blocks unchecked.
struct assembler_case {
    const char* what;
    std::vector<std::uint8_t> module;
    std::size_t blocks = 0;  // the distinct blocks it must have, where that is the point
};

// Channel 0 melody with a key-off and E5x, channel 1 a bass held across
// patterns and positions, hits in channels 1 and 3, notes of other instruments.
std::vector<std::uint8_t> held_across_patterns() {
    module_spec song;
    song.channels = 4;
    // 16 + 8 + 8 + 16 = 48 rows: pattern 1 follows both pattern 0 and itself, so the bass is
    // carried over both kinds of boundary.
    song.orders = {0, 1, 1, 0};
    song.patterns = {empty_pattern(16, 4), empty_pattern(8, 4)};
    set_cell(song.patterns[0], 0, 0, note_cell(xm_note(4, 0)));
    set_cell(song.patterns[0], 3, 0, finetuned_cell(xm_note(4, 4), 0x3));
    set_cell(song.patterns[0], 6, 0, key_off_cell());
    set_cell(song.patterns[0], 9, 0, finetuned_cell(xm_note(5, 7), 0xF));
    set_cell(song.patterns[0], 12, 0, note_cell(xm_note(3, 9), 4));
    set_cell(song.patterns[0], 2, 1, note_cell(xm_note(2, 0)));  // held into pattern 1
    set_cell(song.patterns[0], 8, 3, hit_cell());
    set_cell(song.patterns[1], 4, 1, hit_cell());
    set_cell(song.patterns[1], 7, 3, hit_cell());
    song.patterns[1].packing = cell_packing::full;
    return build_module(song);
}

// Exactly 255 distinct blocks: channel 1 stays silent (one block) and every
// step of channel 0 until the 254th holds a new pair of notes.
std::vector<std::uint8_t> the_most_blocks() {
    const note_code_table codes = build_note_codes();
    std::vector<std::uint8_t> notes;
    std::set<std::uint8_t> seen;
    for (std::uint8_t note = 1; note <= 96; ++note) {
        const std::uint8_t code = codes[note - 1u];
        // Two notes can share a code and would then make equal blocks, so only the first note of
        // each code is kept, and notes without a code are left out.
        if (code != 0 && seen.insert(code).second) notes.push_back(note);
    }
    module_spec song;
    song.channels = 2;
    song.bpm = 150;
    for (std::size_t p = 0; p < 8; ++p) {
        pattern_spec pattern = empty_pattern(256, 2);
        for (std::size_t step = 0; step < 32; ++step) {
            // The 8 patterns of 32 steps make 256 steps, two more than the 254 blocks wanted, so
            // steps 254 and 255 repeat blocks 0 and 1.
            const std::size_t block = (p * 32 + step) % 254;
            // The pair is the block's number in base notes.size(), low digit first: with 60 notes,
            // block 130 is notes[10] then notes[2]. At least 16 notes are needed, so that 253 / 16
            // = 15 is still an index.
            set_cell(pattern, step * 8, 0, note_cell(notes[block % notes.size()]));
            set_cell(pattern, step * 8 + 4, 0, note_cell(notes[block / notes.size()]));
        }
        song.patterns.push_back(pattern);
        song.orders.push_back(static_cast<std::uint8_t>(p));
    }
    return build_module(song);
}

// A 12-row pattern: blocks run across the pattern boundaries.
std::vector<std::uint8_t> blocks_across_patterns() {
    module_spec song;
    song.channels = 2;
    // Four plays make 48 rows, or 6 blocks of 8: the second block takes rows 8 to 11 of one play
    // and rows 0 to 3 of the next.
    song.orders = {0, 0, 0, 0};
    song.patterns = {empty_pattern(12, 2)};
    set_cell(song.patterns[0], 0, 0, note_cell(xm_note(4, 2)));
    set_cell(song.patterns[0], 5, 1, note_cell(xm_note(3, 5)));
    set_cell(song.patterns[0], 10, 0, key_off_cell());
    return build_module(song);
}

std::vector<std::uint8_t> bundled_example() {
    const std::string text = test_files::read_text(std::filesystem::path(XM2TARV_SOURCE_DIR) / "examples/example.xm");
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Asks the shell, whose command -v exits with 0 when it finds the program; its output is dropped.
bool pasmo_installed() {
    return std::system("command -v pasmo >/dev/null 2>&1") == 0;
}

// Low byte first: 0x34, 0x12 reads as 0x1234. Going through unsigned char keeps bytes from 0x80 up
// from turning negative, and at() throws on a binary that is too short.
unsigned word_at(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes.at(at))) |
           static_cast<unsigned>(static_cast<unsigned char>(bytes.at(at + 1))) << 8u;
}

unsigned byte_at(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes.at(at));
}

}  // namespace

// Supplies the folder that takes the source, the binary and pasmo's log.
class assembled_song : public test_files::scratch_folder {};

TEST_F(assembled_song, reads_as_the_engine_expects) {
    if (!pasmo_installed()) {
        // The variable counts as set even when empty. Both FAIL and GTEST_SKIP return from the
        // test here.
        if (std::getenv("XM2TARV_REQUIRE_PASMO") != nullptr) FAIL() << "pasmo is required but not installed";
        GTEST_SKIP() << "pasmo is not installed";
    }
    const std::vector<assembler_case> cases = {
        {"held notes across patterns, key-offs, hits and E5x", held_across_patterns()},
        {"exactly 255 distinct blocks", the_most_blocks(), 255},
        {"blocks across pattern boundaries", blocks_across_patterns()},
        {"the bundled example", bundled_example()},
    };
    for (const assembler_case& c : cases) {
        SCOPED_TRACE(c.what);
        const module_image image = make_module_image(c.module.data(), c.module.size());
        const conversion converted = convert_module(image, message_sink{});
        // A failed ASSERT ends the whole test, so later cases do not run; a failed EXPECT lets the
        // checks go on.
        ASSERT_FALSE(converted.error);
        const converted_song& song = converted.song;
        ASSERT_LE(song.tempo_word, 0xFFFF) << "pasmo takes words of four hex digits only";
        // The expected codes are built here from the module, not read back from the converted
        // song, so the blocks are compared with the rows they stand for.
        const row_stream stream = build_row_stream(image, *read_song_header(image), build_note_codes(), message_sink{});

        test_files::write_text(folder / "song.asm", format_song_source(song));
        // The file names are relative, so pasmo must run inside the folder; its log is shown if
        // the command fails.
        const std::string command = "cd " + quoted(folder.string()) + " && pasmo --bin song.asm song.bin >pasmo.log 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << test_files::read_text(folder / "pasmo.log");
        const std::string bin = test_files::read_text(folder / "song.bin");

        EXPECT_EQ(word_at(bin, 0), static_cast<unsigned>(song.tempo_word));
        // Used below as an index into the file as it stands, which holds only for a song assembled
        // from address 0.
        const unsigned block_base = word_at(bin, 2);  // address of the blocks less 8
        std::size_t step = 0;
        // Each step is two block numbers, one per channel, and a 0 in channel 0's place ends the
        // list. That leaves 1 to 255 for blocks.
        for (std::size_t at = 4; byte_at(bin, at) != 0; at += 2, ++step) {
            // Stops a list that runs too long before it reads past the stream's rows; one that
            // ends too early is caught by the step count after the loop.
            ASSERT_LT(step * 8 + 7, row_count(stream));
            for (std::size_t channel = 0; channel < 2; ++channel) {
                const unsigned number = byte_at(bin, at + channel);  // 1-based
                for (std::size_t row = 0; row < 8; ++row) {
                    // Numbers start at 1, so block 1 lies at block_base + 8, and row 2 of block 3
                    // at block_base + 26.
                    EXPECT_EQ(byte_at(bin, block_base + 8 * number + row), stream.codes[channel][step * 8 + row])
                        << "step " << step << " channel " << channel << " row " << row;
                }
            }
        }
        EXPECT_EQ(step, row_count(stream) / 8);
        // The blocks must be the last thing in the file, with nothing after them: 255 blocks take
        // 2040 bytes from block_base + 8.
        EXPECT_EQ(bin.size(), block_base + 8 + 8 * song.packed.blocks.blocks.size());
        if (c.blocks != 0) {
            EXPECT_EQ(song.packed.blocks.blocks.size(), c.blocks);
        }
    }
}
