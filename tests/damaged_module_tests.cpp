// Damaged modules as downloads and buggy trackers leave them: every cut-off
// length and many single-byte changes of a sound song, and a table of the
// damage that once broke, or could break, a converter of this format.
#include "app/run.h"
#include "output/song_writer.h"

#include "builder/module_builder.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace xm_builder;
using test_files::folder_entries;
using test_files::read_text;

namespace {

// What one whole run left behind.
struct run_outcome {
    int status = 0;
    std::vector<std::string> lines;  // everything printed, the error included
    std::vector<std::string> files;  // the folder afterwards
    std::string output;              // the output file, when there is one
};

// Three patterns, one with a padded header and full cells, played 0 1 2 1,
// with an instrument and sample bytes after them as a tracker saves them.
module_spec three_pattern_song() {
    module_spec song;
    song.channels = 3;
    song.orders = {0, 1, 2, 1};
    song.sample_bytes = 48;
    for (std::uint16_t p = 0; p < 3; ++p) {
        pattern_spec pattern = empty_pattern(16, 3);
        for (std::size_t row = 0; row < 15; row += 3) {
            set_cell(pattern, row, 0, note_cell(static_cast<std::uint8_t>(37 + row + p)));
            set_cell(pattern, row + 1, 1, finetuned_cell(static_cast<std::uint8_t>(30 + p), 6));
        }
        set_cell(pattern, 9, 1, key_off_cell());
        set_cell(pattern, 4, 2, hit_cell());
        song.patterns.push_back(pattern);
    }
    song.patterns[1].header_length = 13;
    song.patterns[1].packing = cell_packing::full;
    return song;
}

// Where each pattern of the song built above ends in the file.
std::vector<std::size_t> pattern_ends(const module_spec& song) {
    std::vector<std::size_t> ends;
    std::size_t at = first_pattern_offset;
    for (const pattern_spec& pattern : song.patterns) {
        at += pattern.header_length + encode_cells(pattern).size();
        ends.push_back(at);
    }
    return ends;
}

class damaged_module : public test_files::scratch_folder {
protected:
    // Writes `bytes` as song.xm into an emptied folder and runs the command line on it.
    run_outcome convert(const std::vector<std::uint8_t>& bytes) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        test_files::write_bytes(folder / "song.xm", bytes);
        run_outcome outcome;
        const message_sink sink{[&outcome](const std::string& line) { outcome.lines.push_back(line); }};
        outcome.status = run_command_line({path_of("song.xm")}, sink);
        outcome.files = folder_entries(folder);
        if (std::filesystem::exists(folder / "song.asm")) outcome.output = read_text(folder / "song.asm");
        return outcome;
    }
};

// A run either converts, printing warnings only and writing the song, or
// prints exactly one error line, exits with -1 and leaves no file behind.
void expect_whole_answer(const run_outcome& outcome, const std::string& what) {
    if (outcome.status == exit_success) {
        for (const std::string& line : outcome.lines) EXPECT_EQ(line.rfind("Warning: ", 0), 0u) << what;
        EXPECT_EQ(outcome.files, (std::vector<std::string>{"song.asm", "song.xm"})) << what;
        EXPECT_EQ(outcome.output.rfind("module\n", 0), 0u) << what;
        return;
    }
    EXPECT_EQ(outcome.status, exit_failure) << what;
    ASSERT_EQ(outcome.lines.size(), 1u) << what;
    EXPECT_EQ(outcome.lines[0].rfind("Error: ", 0), 0u) << what;
    EXPECT_EQ(outcome.files, std::vector<std::string>{"song.xm"}) << what;
}

std::string damaged_pattern_error(std::size_t pattern) {
    return format_line("Error: Pattern data is damaged (ptn:#%2.2x)\n", static_cast<unsigned>(pattern));
}

}  // namespace

TEST_F(damaged_module, every_cut_off_length_gets_its_own_answer) {
    const module_spec song = three_pattern_song();
    const std::vector<std::uint8_t> full = build_module(song);
    const std::vector<std::size_t> ends = pattern_ends(song);
    const run_outcome whole = convert(full);
    ASSERT_EQ(whole.status, exit_success);
    ASSERT_TRUE(whole.lines.empty());

    for (std::size_t length = 0; length <= full.size(); ++length) {
        const run_outcome outcome = convert(std::vector<std::uint8_t>(full.data(), full.data() + length));
        const std::string what = "cut to " + std::to_string(length) + " bytes";
        expect_whole_answer(outcome, what);
        // The first pattern the cut reaches is the one named: the song plays them in order.
        std::string expected;
        if (length < 17) {
            expected = "Error: Not XM module\n";
        } else if (length < first_pattern_offset) {
            expected = "Error: Module header is incomplete\n";
        } else {
            for (std::size_t p = 0; p < ends.size() && expected.empty(); ++p) {
                if (length < ends[p]) expected = damaged_pattern_error(p);
            }
        }
        if (expected.empty()) {
            // Only instrument and sample bytes are missing: they are never read.
            EXPECT_EQ(outcome.lines, whole.lines) << what;
            EXPECT_EQ(outcome.output, whole.output) << what;
        } else {
            EXPECT_EQ(outcome.lines, std::vector<std::string>{expected}) << what;
        }
    }
}

TEST_F(damaged_module, single_byte_changes_never_give_a_half_answer) {
    const module_spec song = three_pattern_song();
    const std::vector<std::uint8_t> full = build_module(song);
    const std::vector<std::size_t> ends = pattern_ends(song);
    // Every header field, the first order positions, every byte of each pattern
    // header and the first bytes of its cells.
    std::vector<std::size_t> positions;
    for (std::size_t at = 0; at < 88; ++at) positions.push_back(at);
    std::size_t start = first_pattern_offset;
    for (std::size_t p = 0; p < ends.size(); ++p) {
        const std::size_t header = song.patterns[p].header_length;
        for (std::size_t at = start; at < start + header + 6; ++at) positions.push_back(at);
        start = ends[p];
    }
    std::size_t conversions = 0;
    for (const std::size_t at : positions) {
        const std::uint8_t was = full[at];
        const std::uint8_t values[] = {0x00, 0xFF, static_cast<std::uint8_t>(was ^ 0x80),
                                       static_cast<std::uint8_t>(was + 1), static_cast<std::uint8_t>(was - 1)};
        for (const std::uint8_t value : values) {
            std::vector<std::uint8_t> changed = full;
            changed[at] = value;
            const run_outcome outcome = convert(changed);
            expect_whole_answer(outcome, "byte " + std::to_string(at) + " set to " + std::to_string(value));
            if (outcome.status == exit_success) ++conversions;
        }
    }
    // Most changes still leave a song; the sweep must not be all rejections.
    EXPECT_GT(conversions, positions.size());
}

namespace {

// A damaged input and the answer it must get. Each entry names the fault it guards against.
struct damage_case {
    const char* guards_against;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> lines;  // what the run must print
    std::size_t order_lines = 0;     // for a conversion: the order lines of the output
};

// A two-channel song playing one empty 8-row pattern once, after `change`.
std::vector<std::uint8_t> song_with(const std::function<void(module_spec&)>& change) {
    module_spec song;
    song.channels = 2;
    song.orders = {0};
    song.patterns = {empty_pattern(8, 2)};
    change(song);
    return build_module(song);
}

std::vector<std::uint8_t> patched_u32(std::vector<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
}

std::size_t order_lines_of(const std::string& text) {
    std::size_t count = 0;
    const std::size_t first = text.find("\tdw .p-8\n");
    const std::size_t last = text.find("\tdb #00\n");
    for (std::size_t at = text.find("\tdb #", first); at < last; at = text.find("\tdb #", at + 1)) ++count;
    return count;
}

std::vector<damage_case> damage_cases() {
    const std::string damaged = "Error: Pattern data is damaged (ptn:#00)\n";
    const std::string tempo_warning = "Warning: Tempo or BPM is out of range\n";
    return {
        {"a header length near 4 GiB wrapping a 32-bit offset back into the file",
         patched_u32(song_with([](module_spec&) {}), first_pattern_offset, 0xFFFFFFFFu - 335u), {damaged}},
        {"a packed size that runs past the end of the file",
         song_with([](module_spec& s) { s.patterns[0].packed_size = 0xFFFF; }), {damaged}},
        {"a damaged pattern that is stored but never played being reported",
         song_with([](module_spec& s) {
             s.patterns.push_back(empty_pattern(8, 2));
             s.patterns[1].packed_size = 0xFFFF;
         }),
         {}, 1},
        {"a cell cut short at the end of its pattern taking the next pattern's bytes",
         song_with([](module_spec& s) {
             s.orders = {0, 1};
             s.patterns[0].data = std::vector<std::uint8_t>{0x83};  // note and instrument promised, none stored
             s.patterns.push_back(empty_pattern(8, 2));
         }),
         {}, 2},
        {"a header length of 0 making a pattern its own data",
         song_with([](module_spec& s) {
             s.patterns[0].header_length = 0;
             s.patterns[0].data = std::vector<std::uint8_t>();
         }),
         {}, 1},
        {"BPM 0: a division by zero and an infinite tempo word", song_with([](module_spec& s) { s.bpm = 0; }),
         {tempo_warning}, 1},
        {"a tempo word too large for 32 bits, an undefined conversion",
         song_with([](module_spec& s) {
             s.tempo = 65535;
             s.bpm = 1;
         }),
         {tempo_warning}, 1},
        {"65535 channels of cells the pattern does not store: a walk of billions of cells",
         song_with([](module_spec& s) {
             s.channels = 65535;
             s.orders.assign(256, 0);
             s.patterns = {empty_pattern(256, 1)};
         }),
         {}, 8192},
        {"rows adding up past 65536 overflowing the row stream",
         song_with([](module_spec& s) {
             s.patterns = {empty_pattern(0xFFFF, 2)};
             s.patterns[0].data = std::vector<std::uint8_t>();
             s.orders = {0, 0};
         }),
         {"Error: Song should have at most 65536 rows\n"}},
        {"a pattern of 0 rows, and a pattern number past those stored",
         song_with([](module_spec& s) {
             s.patterns = {empty_pattern(0, 2)};
             s.orders = {0, 7};
         }),
         {}, 8},
        {"a song length above 256 reading past the order table",
         song_with([](module_spec& s) { s.song_length = 0xFFFF; }),
         {"Error: Module should have at most 256 order positions\n"}},
    };
}

}  // namespace

TEST_F(damaged_module, known_damage_gets_the_right_answer) {
    for (const damage_case& c : damage_cases()) {
        const run_outcome outcome = convert(c.bytes);
        expect_whole_answer(outcome, c.guards_against);
        EXPECT_EQ(outcome.lines, c.lines) << c.guards_against;
        if (outcome.status == exit_success) {
            EXPECT_EQ(order_lines_of(outcome.output), c.order_lines) << c.guards_against;
        }
    }
}
