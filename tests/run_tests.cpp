// The run: every rejection with its message and precedence, warnings with the
// output still written, and the worked example against its golden file.
#include "app/run.h"

#include "builder/module_builder.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace xm_builder;
using test_files::folder_entries;
using test_files::read_text;
using test_files::scratch_folder;

namespace {

// What one conversion left behind. An empty `error` means the song went through; warnings land in
// `lines` and do not set it.
struct run_record {
    std::vector<std::string> lines;  // what the stages printed
    std::optional<run_error> error;
};

// The sink appends to the local record by reference, so it is good only while this call lasts; the
// record goes back to the test by value.
run_record run(const std::string& input) {
    run_record record;
    const message_sink sink{[&](const std::string& line) { record.lines.push_back(line); }};
    record.error = run_conversion(input, sink);
    return record;
}

// The base the other songs are changed from: one 8-row pattern played twice, with a single note in
// row 0 of channel 0. It converts without an error as it stands, so a rejection comes from the
// change a case makes.
module_spec sound_song() {
    module_spec module;
    module.channels = 2;
    module.orders = {0, 0};
    module.patterns = {empty_pattern(8, 2)};
    set_cell(module.patterns[0], 0, 0, note_cell(49));
    return module;
}

// Starts from a fresh sound song at each call, so one case's change cannot reach another. The
// change comes before the bytes are built, which lets a count such as song_length disagree with
// the orders it should count.
std::vector<std::uint8_t> with(std::function<void(module_spec&)> change) {
    module_spec module = sound_song();
    change(module);
    return build_module(module);
}

// Works on its own copy of the bytes, so `sound` stays whole for the cases after it.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// Positions 0 and 9 hold the E and the M of the signature, so the text differs in case alone.
std::vector<std::uint8_t> lowercase_signature(std::vector<std::uint8_t> bytes) {
    bytes[0] = 'e';
    bytes[9] = 'm';
    return bytes;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace

class conversion_run : public scratch_folder {};

TEST_F(conversion_run, rejects_broken_modules_with_one_error_and_no_output) {
    struct reject_case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    const std::vector<std::uint8_t> sound = build_module(sound_song());
    // Several cases are wrong in two ways at once, to pin which error wins: the header's size
    // before the song length, the song length before the channels, and an error before a tempo
    // warning.
    const std::vector<reject_case> cases = {
        {"empty file", {}, "Error: Not XM module\n"},
        {"16 bytes of the signature", bytes_of("Extended Module:"), "Error: Not XM module\n"},
        {"signature in lower case", lowercase_signature(sound), "Error: Not XM module\n"},
        {"signature and a cut header", cut(sound, 300), "Error: Module header is incomplete\n"},
        {"header cut before its last order byte, song length 0 too",
         cut(with([](module_spec& m) { m.song_length = 0; }), 335), "Error: Module header is incomplete\n"},
        {"no order positions and one channel",
         with([](module_spec& m) {
             m.song_length = 0;
             m.channels = 1;
         }),
         "Error: Module should have at least one order position\n"},
        {"257 order positions and one channel",
         with([](module_spec& m) {
             // One past the limit of 256, with a channel count that would be refused too if the
             // order check let it by.
             m.song_length = 257;
             m.channels = 1;
         }),
         "Error: Module should have at most 256 order positions\n"},
        {"one channel", with([](module_spec& m) { m.channels = 1; }),
         "Error: Module should have at least two channels\n"},
        {"no channels", with([](module_spec& m) { m.channels = 0; }),
         "Error: Module should have at least two channels\n"},
        {"damaged pattern, with a tempo that would warn",
         cut(with([](module_spec& m) {
                 // The cut keeps the 336 header bytes, the first pattern's 9-byte header and 18
                 // bytes of cells, then the second's 9-byte header and 15 bytes. Its 8 x 2 empty
                 // cells take 16, so it is one byte short.
                 m.tempo = 0;
                 m.orders = {0, 1};
                 m.patterns.push_back(empty_pattern(8, 2));
             }),
             336 + 9 + 18 + 9 + 15),
         "Error: Pattern data is damaged (ptn:#01)\n"},
        {"too many rows, with a tempo that would warn",
         with([](module_spec& m) {
             // 256 positions of 257 rows make 65792 rows, 256 over the limit; with 256 rows the
             // song would just fit.
             m.tempo = 0;
             m.orders.assign(256, 0);
             m.patterns[0].rows = 257;  // the cells run out and read as empty
         }),
         "Error: Song should have at most 65536 rows\n"},
    };
    for (const reject_case& c : cases) {
        // Each case overwrites the same input, so a folder that still holds song.xm alone shows
        // that no case so far has left an output.
        const std::string input = path_of("song.xm");
        test_files::write_bytes(input, c.bytes);
        const run_record record = run(input);
        EXPECT_TRUE(record.lines.empty()) << c.what;
        // Ends the test here if there is no error, since the next line reads through the optional.
        ASSERT_TRUE(record.error) << c.what;
        EXPECT_EQ(record.error->message, c.error) << c.what;
        EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"song.xm"}) << c.what;
    }
}

TEST_F(conversion_run, names_the_file_it_cannot_load) {
    const std::string missing = path_of("missing.xm");
    EXPECT_EQ(run(missing).error->message, "Error: Can't open file " + missing + "\n");
    // A folder passes the check that gives the first message but has no bytes to read, so it
    // reaches the second one.
    std::filesystem::create_directory(folder / "folder.xm");
    const std::string folder_input = path_of("folder.xm");
    EXPECT_EQ(run(folder_input).error->message, "Error: Can't read file " + folder_input + "\n");
    EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"folder.xm"});
}

// The input is refused for its single channel, and the output name it would have used is already
// taken: a failed run must not empty or replace that file.
TEST_F(conversion_run, leaves_an_earlier_output_alone_on_an_error) {
    test_files::write_bytes(folder / "song.xm", with([](module_spec& m) { m.channels = 1; }));
    test_files::write_text(folder / "song.asm", "earlier\n");
    ASSERT_TRUE(run(path_of("song.xm")).error);
    EXPECT_EQ(read_text(folder / "song.asm"), "earlier\n");
}

TEST_F(conversion_run, prints_every_warning_in_order_and_still_writes_the_song) {
    // Tempo 0; a 12-row pattern with a note too low, at two positions; then
    // 1024 rows whose 128 steps give 256 distinct blocks besides the silent one.
    module_spec module;
    module.channels = 2;
    module.tempo = 0;
    // The 12-row pattern played twice gives 24 rows, which are three whole steps of 8, so the long
    // pattern starts on a step of its own.
    module.orders = {0, 0, 1};
    module.patterns = {empty_pattern(12, 2), empty_pattern(1024, 2)};
    set_cell(module.patterns[0], 5, 1, note_cell(3));
    for (std::size_t step = 0; step < 128; ++step) {
        // The pair of notes makes each block distinct: the first repeats after 36 steps, and the
        // second then moves up by one. Step 40 has 29 then 26 in channel 0, and 29 then 36 in
        // channel 1. The second notes run over 25 to 28 and 35 to 38, so the channels never share
        // a block.
        const auto first = static_cast<std::uint8_t>(25 + step % 36);
        set_cell(module.patterns[1], step * 8, 0, note_cell(first));
        set_cell(module.patterns[1], step * 8 + 1, 0, note_cell(static_cast<std::uint8_t>(25 + step / 36)));
        set_cell(module.patterns[1], step * 8, 1, note_cell(first));
        set_cell(module.patterns[1], step * 8 + 1, 1, note_cell(static_cast<std::uint8_t>(35 + step / 36)));
    }
    test_files::write_bytes(folder / "song.xm", build_module(module));
    const run_record record = run(path_of("song.xm"));
    EXPECT_FALSE(record.error);
    // The pattern at the first two positions is checked at each of them. The length warning names
    // the pattern, #00 both times, while the number in the note warning moves on with the
    // position, from 00 to 01.
    const std::vector<std::string> expected = {
        "Warning: Tempo or BPM is out of range\n",
        "Warning: Patterns length should be multiple of 8 (ptn:#00)\n",
        "Warning: Note out of range (ptn:00 row:05 chn:1)\n",
        "Warning: Patterns length should be multiple of 8 (ptn:#00)\n",
        "Warning: Note out of range (ptn:01 row:05 chn:1)\n",
        "Warning: Too many patterns (257 of 255 max)\n",
    };
    EXPECT_EQ(record.lines, expected);
    const std::string text = read_text(folder / "song.asm");
    // A find from the end limited to position 0 is a test of how the text starts. The three silent
    // steps use block #01 in both channels, and the next step brings in #02 and #03.
    EXPECT_EQ(text.rfind("module\n\tdw #0000\n\tdw .p-8\n\tdb #01,#01\n\tdb #01,#01\n\tdb #01,#01\n\tdb #02,#03\n", 0), 0u);
    // New blocks are numbered in step order, two a step from 2, so channel 0 of step 127 has 2 + 2
    // x 127 = 256, or #100.
    EXPECT_NE(text.find("\tdb #100,"), std::string::npos);  // block 255 in channel 0 of the last step
}

TEST_F(conversion_run, worked_example_matches_its_golden_file) {
    module_spec module;
    module.channels = 2;
    // Tempo and BPM are set here so that the golden file does not hang on the builder's defaults.
    module.tempo = 6;
    module.bpm = 125;
    module.orders = {0};
    module.patterns = {empty_pattern(16, 2)};
    set_cell(module.patterns[0], 0, 0, note_cell(49));
    test_files::write_bytes(folder / "song.xm", build_module(module));
    const run_record record = run(path_of("song.xm"));
    EXPECT_FALSE(record.error);
    EXPECT_TRUE(record.lines.empty());
    EXPECT_EQ(read_text(folder / "song.asm"),
              read_text(std::filesystem::path(XM2TARV_SOURCE_DIR) / "tests/golden/worked_example.asm"));
}

TEST(module_conversion, a_module_image_converts_without_files) {
    const std::vector<std::uint8_t> bytes = build_module(sound_song());
    const conversion converted = convert_module(make_module_image(bytes.data(), bytes.size()), message_sink{});
    EXPECT_FALSE(converted.error);
    EXPECT_EQ(converted.song.tempo_word, 3559);
    // Two plays of 8 rows are two steps. Both use the same two blocks, the note's and the silent
    // one, so the entries count plays while the blocks count distinct contents.
    ASSERT_EQ(converted.song.packed.orders.entries.size(), 2u);
    EXPECT_EQ(converted.song.packed.blocks.blocks.size(), 2u);
}
