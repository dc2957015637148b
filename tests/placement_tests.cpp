// Where the code block may go: every tape and snapshot xm2tarv-tap writes
// holds the block, the song and the player's tables below the top of memory,
// and an address where they do not fit is refused with the ones that do.
#include "convert/conversion.h"
#include "engine/engine.h"
#include "machine_files/machine_file_reader.h"
#include "builder/module_builder.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace xm_builder;
using test_files::folder_entries;
using test_files::read_text;

namespace {

// Runs the tap tool and the converter in a scratch folder with chosen --org addresses, and sets
// their output beside what the engine's own placement functions compute. The tool tests share an
// order: write the module, run the converter to capture its warnings, delete the .asm it leaves,
// then run the tool. Refusals are compared as whole text with those warnings in front, and the
// folder listing then shows that no output file was left. One test needs no tool: it probes the
// address ranges by building programs directly at and around their ends.
module_spec short_song() {
    module_spec song;
    song.channels = 2;
    song.orders = {0, 0};
    song.patterns = {empty_pattern(16, 2)};
    set_cell(song.patterns[0], 0, 0, note_cell(xm_note(4, 0)));
    set_cell(song.patterns[0], 4, 1, note_cell(xm_note(3, 7)));
    set_cell(song.patterns[0], 9, 1, hit_cell());
    return song;
}

// A song of nearly all distinct blocks, `rows` long: about 18 bytes of song
// for every 8 rows.
module_spec song_of_distinct_blocks(std::size_t rows) {
    module_spec song;
    song.channels = 2;
    // The fixed seed gives the same notes on every run, so the song's length, and with it the
    // ranges the tests rely on, does not vary.
    std::uint32_t seed = 7;
    for (std::size_t at = 0; at < rows; at += 256) {
        // A pattern holds at most 256 rows and the last takes what is left: 13000 rows make 50
        // full patterns and one of 200.
        const std::size_t length = rows - at < 256 ? rows - at : 256;
        pattern_spec pattern = empty_pattern(static_cast<std::uint16_t>(length), 2);
        for (std::size_t row = 0; row < length; ++row) {
            for (std::size_t channel = 0; channel < 2; ++channel) {
                seed = seed * 1103515245u + 12345u;
                // The unsigned multiply wraps at 32 bits, and the high half is used because the
                // low bits of such a generator repeat quickly. Notes fall in 24 to 83; from seed 7
                // the first step gives 52332 in the high half, 52332 % 60 is 12, so the first note
                // is 36.
                set_cell(pattern, row, channel, note_cell(static_cast<std::uint8_t>(24 + (seed >> 16) % 60)));
            }
        }
        // Pushed before the pattern itself, so size() is still the index that pattern is about to
        // get.
        song.orders.push_back(static_cast<std::uint8_t>(song.patterns.size()));
        song.patterns.push_back(pattern);
    }
    return song;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::string hex(unsigned address) {
    // Room for the sign, five digits and the terminator, so even #10000 prints whole.
    char text[8];
    std::snprintf(text, sizeof text, "#%04X", address);
    return text;
}

class placement : public test_files::scratch_folder {
protected:
    test_files::process_result tap(const std::string& arguments) {
        return test_files::run_program(XM2TARV_TAP_BINARY, folder, arguments);
    }
};

}  // namespace

TEST_F(placement, every_file_holds_the_block_below_the_top_of_memory_or_names_the_highest_address) {
    test_files::write_bytes(folder / "tune.xm", build_module(short_song()));
    // The tool is expected to print the same warnings before its own error, so they are captured
    // here to build the exact refusal text.
    const std::string warnings = test_files::run_converter(folder, "tune.xm").out;
    std::filesystem::remove(folder / "tune.asm");
    // A first tape with no --org, made only to learn the block's length, from which the highest
    // address follows.
    ASSERT_EQ(tap("tune.xm base.tap").status, 0);
    const std::optional<machine_files::loaded_tape> base = machine_files::read_loader_tape(bytes_of(read_text(folder / "base.tap")));
    ASSERT_TRUE(base);
    std::filesystem::remove(folder / "base.tap");
    // The block is the same length wherever it goes, so the last address it
    // fits at ends it at #FFFF; the tables then go below it.
    const unsigned length = base->code_length;
    const unsigned highest = static_cast<unsigned>(memory_end - length);
    const std::string refusal = warnings + "Error: This song and its player need " + std::to_string(length) +
                                " bytes: --org takes at most " + hex(highest) + " for it\n";

    // Every machine file of the outputs' table, the tape first, and the .z80 of a 128K besides.
    struct kind_case {
        const tap_output_spec* kind_row;
        // Pasted in front of the song's name on the command line, hence the trailing space in a
        // value that is not empty.
        const char* options;
    };
    std::vector<kind_case> kinds;
    for (const tap_output_spec* kind_row = tap_outputs_begin(); kind_row != tap_outputs_end(); ++kind_row) {
        if (kind_row->machine_file) kinds.push_back(kind_case{kind_row, ""});
    }
    kinds.push_back(kind_case{&tap_output_of(tap_output::z80_snapshot), "--machine 128k "});
    // #80C1 besides: the loader's CLEAR 32960 holds #C0, USR's token, in its hidden form.
    for (const unsigned address : {0x8000u, 0x80C1u, highest, highest + 1, 0xFD00u, 0xFF00u, 0xFFFFu}) {
        // Kept across the kinds at one address: the tape case fills it and the snapshot cases
        // compare with it, so the tape must come first in the table.
        std::optional<machine_files::loaded_tape> tape;
        for (const kind_case& kind : kinds) {
            const std::string output = std::string("out.") + kind.kind_row->extension;
            SCOPED_TRACE(hex(address) + " " + kind.options + output);
            const test_files::process_result result =
                tap("--org " + std::to_string(address) + " " + kind.options + "tune.xm " + output);
            if (address > highest) {
                EXPECT_EQ(result.status, 255);
                EXPECT_EQ(result.out, refusal);
                // Only the module may remain. This holds because each output written at an earlier
                // address was removed once read.
                EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"tune.xm"});
                continue;
            }
            ASSERT_EQ(result.status, 0) << result.out;
            const std::vector<std::uint8_t> bytes = bytes_of(read_text(folder / output));
            std::filesystem::remove(folder / output);
            if (kind.kind_row->kind == tap_output::tape) {
                // The tape comes first: the loader loads the block at the address, inside memory.
                tape = machine_files::read_loader_tape(bytes);
                ASSERT_TRUE(tape);
                EXPECT_EQ(tape->code_start, address);
                EXPECT_EQ(tape->code_length, length);
                EXPECT_LE(tape->code_start + tape->code_length, memory_end);
                // CLEAR sets the last byte BASIC may use, so it must lie below the block. At #8000
                // the two bounds leave just #7FFF; at #80C1 the value 32960 is #80C0, one below
                // the block.
                EXPECT_GE(tape->clear, 0x7FFFu);
                EXPECT_LT(tape->clear, address);
                // The entry has to lie inside the block but need not be its first byte.
                EXPECT_GE(tape->usr, address);
                EXPECT_LT(tape->usr, address + length);
                continue;
            }
            // A snapshot holds the tape's block at the address and goes on at its USR.
            const std::optional<machine_files::snapshot_state> state =
                kind.kind_row->kind == tap_output::snapshot ? machine_files::read_sna(bytes) : machine_files::read_z80(bytes);
            ASSERT_TRUE(state);
            ASSERT_TRUE(tape);
            EXPECT_EQ(state->pc, tape->usr);
            // The memory image is indexed by address from 0, so the tape's code is compared in
            // place. Only the block's own bytes are looked at.
            EXPECT_TRUE(std::equal(tape->code.begin(), tape->code.end(), state->memory.begin() + address));
        }
    }
}

TEST(placement_range, the_addresses_a_song_takes_are_those_it_builds_at) {
    // Short and long songs, and the long ones whose tables have room only at
    // the top, only below the block, or either way with a gap between.
    std::vector<std::size_t> sizes{16, 0x3600};
    bool both_ways = false, below_only = false, nowhere = false;
    // Looks for the first size of each of the three kinds in steps of 16 and stops once it has
    // them all, so the test does not depend on exact sizes that change with the player's length.
    for (std::size_t size = 0x6000; size < 0x8000 && !(both_ways && below_only && nowhere); size += 16) {
        const std::vector<address_range> ranges = program_addresses_for(size);
        const bool kind_both = ranges.size() == 2;
        const bool kind_below = ranges.size() == 1 && ranges[0].first != uncontended_start;
        const bool kind_nowhere = ranges.empty();
        // Must be tested before the flags below are updated, or the first size of a kind would
        // already count as seen and never be added.
        if ((kind_both && !both_ways) || (kind_below && !below_only) || (kind_nowhere && !nowhere)) sizes.push_back(size);
        both_ways = both_ways || kind_both;
        below_only = below_only || kind_below;
        nowhere = nowhere || kind_nowhere;
    }
    EXPECT_TRUE(both_ways && below_only && nowhere);

    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        // Zeros will do for the content, as the ranges checked here are worked out from the size
        // alone.
        const std::vector<std::uint8_t> song(size, 0);
        // Tells whether a program can be built at the address, and checks on the way that one
        // which is built has the predicted size and ends within memory. The address is narrowed to
        // 16 bits, so callers must stay at or below #FFFF.
        const auto builds_at = [&song](unsigned address) {
            program_options options;
            options.address = static_cast<std::uint16_t>(address);
            const std::optional<machine_program> program = build_machine_program(song, options);
            if (program) {
                EXPECT_EQ(program->bytes.size(), program_size_for(song.size()));
                EXPECT_LE(program->address + program->bytes.size(), memory_end);
            }
            return program.has_value();
        };
        const std::vector<address_range> ranges = program_addresses_for(size);
        std::string takes;
        for (const address_range& range : ranges) {
            EXPECT_LE(range.first, range.last);
            EXPECT_TRUE(builds_at(range.first));
            EXPECT_TRUE(builds_at(range.last));
            // One address outside each end must fail, which shows the range is as wide as it can
            // be. The ends of uncontended memory are left out: past #FFFF the address would wrap
            // to 0.
            if (range.first > uncontended_start) {
                EXPECT_FALSE(builds_at(range.first - 1u));
            }
            if (range.last < 0xFFFF) {
                EXPECT_FALSE(builds_at(range.last + 1u));
            }
            if (!takes.empty()) takes += " or ";
            // Builds the text of the refusal, in the form "#8000 to #8100 or #C000 to #C200"; a
            // range of a single address is named once.
            takes += hex(range.first) + (range.last != range.first ? " to " + hex(range.last) : "");
        }
        // A step of #101 changes the high and the low byte together, so the samples vary in page
        // and in offset: #8000, #8101, #8202 and on to #FF7F.
        for (unsigned address = uncontended_start; address < memory_end; address += 0x101) {
            bool inside = false;
            for (const address_range& range : ranges) inside = inside || (address >= range.first && address <= range.last);
            EXPECT_EQ(builds_at(address), inside) << hex(address);
        }

        const std::string needed = "Error: This song and its player need " + std::to_string(size + program_size_for(0));
        std::string expected = "Error: The song is too long for the Spectrum's memory\n";
        // The wording depends on the shape of the ranges. A single range from the bottom needs
        // only its upper limit, any other set is listed in full, and none at all means the song is
        // too long.
        if (ranges.size() == 1 && ranges[0].first == uncontended_start) {
            expected = needed + " bytes: --org takes at most " + hex(ranges[0].last) + " for it\n";
        } else if (!ranges.empty()) {
            expected = needed + " bytes: --org takes " + takes + " for it\n";
        }
        EXPECT_EQ(placement_error(size).message, expected);
    }
}

TEST_F(placement, a_long_song_is_refused_in_the_gap_between_its_ranges_and_too_long_only_where_nothing_fits) {
    // About 29000 bytes of song: its tables have room at the top of memory
    // for a block from #8000 up, and below the block for one placed high
    // enough, but not for a block in between.
    const std::vector<std::uint8_t> gapped = build_module(song_of_distinct_blocks(13000));
    test_files::write_bytes(folder / "long.xm", gapped);
    const std::string warnings = test_files::run_converter(folder, "long.xm").out;
    std::filesystem::remove(folder / "long.asm");
    // Converts the same module in process, with an empty message sink, to get the song bytes whose
    // length and tempo word decide the ranges.
    const conversion converted = convert_module(make_module_image(gapped.data(), gapped.size()), message_sink{});
    const std::vector<std::uint8_t> song_data = assemble_song_data(converted.song);
    const std::size_t song_bytes = song_data.size();
    const std::uint16_t tempo_word = song_tempo_word(song_data);  // the tables are sized to its rows
    const std::vector<address_range> ranges = program_addresses_for(song_bytes, tempo_word);
    // The rest indexes both ranges, so the test stops here if the song's length no longer leaves a
    // gap; the size is printed to help choose another row count.
    ASSERT_EQ(ranges.size(), 2u) << song_bytes;
    // The first address of the gap, just past the lower range.
    const test_files::process_result between = tap("--org " + std::to_string(ranges[0].last + 1u) + " long.xm long.z80");
    EXPECT_EQ(between.status, 255);
    EXPECT_EQ(between.out, warnings + placement_error(song_bytes, tempo_word).message);
    EXPECT_NE(between.out.find(" or " + hex(ranges[1].first) + " to " + hex(ranges[1].last) + " for it\n"),
              std::string::npos);
    EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"long.xm"});
    EXPECT_EQ(tap("--org " + std::to_string(ranges[1].last) + " long.xm long.z80").status, 0);
    std::filesystem::remove(folder / "long.z80");

    // At about 18 bytes for 8 rows this is some 36000 bytes, more than the 32768 from #8000 up, so
    // no address can hold it.
    test_files::write_bytes(folder / "longer.xm", build_module(song_of_distinct_blocks(16000)));
    const std::string longer_warnings = test_files::run_converter(folder, "longer.xm").out;
    std::filesystem::remove(folder / "longer.asm");
    const test_files::process_result nowhere = tap("longer.xm longer.tap");
    EXPECT_EQ(nowhere.status, 255);
    EXPECT_EQ(nowhere.out, longer_warnings + "Error: The song is too long for the Spectrum's memory\n");
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"long.xm", "longer.xm"}));
}

namespace {

// The lowest or highest address from `from` on, by `step`, that `fits` takes.
unsigned first_taken(unsigned from, int step, const std::function<bool(unsigned long)>& fits) {
    unsigned address = from;
    while (!fits(address)) address = static_cast<unsigned>(static_cast<int>(address) + step);
    return address;
}

}  // namespace

// The placed C player and the song's .bin at the lowest and the highest
// address the rule takes, the first past each, #FF00 and #FFFF: each one
// taken is written and reads back as the player placed there (its tables
// clear of it, on a page, below #10000) or the song assembled there; each
// one refused is one line naming the highest address, status 255, no file.
TEST_F(placement, the_c_player_and_the_songs_bin_lie_where_the_rule_takes_them_or_name_the_highest_address) {
    const std::vector<std::uint8_t> module = build_module(short_song());
    test_files::write_bytes(folder / "tune.xm", module);
    const std::string warnings = test_files::run_converter(folder, "tune.xm").out;
    std::filesystem::remove(folder / "tune.asm");
    const conversion converted = convert_module(make_module_image(module.data(), module.size()), message_sink{});
    const std::vector<std::uint8_t> song = assemble_song_data(converted.song);
    const std::uint16_t rows = song_tempo_word(song);
    // The size of the player's tables depends on the song's rows, so the same code address may fit
    // for one song and not for another.
    const auto player_fits = [rows](unsigned long code) { return c_player_placement(code, rows).has_value(); };
    const auto song_fits = [&song](unsigned long at) { return part_fits(song_part(at, song.size())); };
    const unsigned player_lowest = first_taken(0, 1, player_fits);
    const unsigned player_highest = first_taken(0xFFFF, -1, player_fits);
    const unsigned song_highest = first_taken(0xFFFF, -1, song_fits);
    EXPECT_EQ(player_lowest, uncontended_start);
    EXPECT_EQ(player_highest, memory_end - player_size()) << "the code ends at #FFFF, its tables below it";
    EXPECT_EQ(song_highest, memory_end - song.size());
    // The total counts code and tables together, though the highest address follows from the
    // code's length alone, the tables having gone below it.
    const std::string player_refusal = warnings + "Error: This song's player and its tables need " +
                                       std::to_string(player_size() + player_workspace_size(rows)) +
                                       " bytes: --org takes at most " + hex(player_highest) + " for it\n";
    const std::string song_refusal = warnings + "Error: This song needs " + std::to_string(song.size()) +
                                     " bytes: --org takes at most " + hex(song_highest) + " for it\n";
    // Expected without the song's warnings in front, unlike the two refusals above.
    const std::string below = "Error: --org takes an address from #8000 to #FFFF, in uncontended memory\n";
    struct address_case {
        const char* output;
        unsigned address;
        std::string refusal;  // empty: written
    };
    // The song's .bin may go as low as 0, while the player is refused just under #8000. At #FF00
    // the expectation is computed, since a song of up to 256 bytes would still fit there.
    const address_case cases[] = {
        {"player.c", player_lowest, ""},           {"player.c", player_highest, ""},
        {"player.c", player_highest + 1, player_refusal}, {"player.c", 0xFF00, player_refusal},
        {"player.c", 0xFFFF, player_refusal},      {"player.c", player_lowest - 1, below},
        {"song.bin", 0, ""},                       {"song.bin", song_highest, ""},
        {"song.bin", song_highest + 1, song_refusal}, {"song.bin", 0xFF00, song_fits(0xFF00) ? "" : song_refusal},
        {"song.bin", 0xFFFF, song_refusal},
    };
    for (const address_case& c : cases) {
        SCOPED_TRACE(std::string(c.output) + " at " + hex(c.address));
        const test_files::process_result result = tap("--org " + std::to_string(c.address) + " tune.xm " + c.output);
        if (!c.refusal.empty()) {
            EXPECT_EQ(result.status, 255);
            EXPECT_EQ(result.out, c.refusal);
            EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"tune.xm"});
            continue;
        }
        ASSERT_EQ(result.status, 0) << result.out;
        const std::string written = read_text(folder / c.output);
        std::filesystem::remove(folder / c.output);
        // The first letter tells song.bin from player.c; the song has no tables to check, so its
        // bytes are compared and the case ends.
        if (c.output[0] == 's') {
            EXPECT_EQ(bytes_of(written), place_song_data(song, static_cast<std::uint16_t>(c.address)));
            continue;
        }
        const std::optional<machine_files::c_player> player = machine_files::read_c_player(written);
        ASSERT_TRUE(player);
        EXPECT_EQ(player->code, c.address);
        EXPECT_LE(player->code + player->bytes.size(), memory_end);
        EXPECT_EQ(player->workspace % 256, 0u);
        EXPECT_GE(player->workspace, uncontended_start);
        EXPECT_LE(player->workspace + player_workspace_size(rows), memory_end);
        // Both ends are exclusive, so tables that start right after the code, or end right before
        // it, count as clear.
        EXPECT_TRUE(player->workspace >= player->code + player->bytes.size() ||
                    player->workspace + player_workspace_size(rows) <= player->code) << "the tables clear of the code";
        // Builds the expected code with the table address read from the file, so the code must
        // agree with the tables' place the file itself states.
        EXPECT_EQ(player->bytes, player_code_at(player_placement{static_cast<std::uint16_t>(c.address),
                                                                 static_cast<std::uint16_t>(player->workspace), rows}));
    }
}
