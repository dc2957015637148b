// The machine files on an emulated Spectrum: the tape's blocks, the
// snapshots' registers and pages, each loaded as a machine would load it and
// run to the song's end.
#include "engine/engine.h"
#include "builder/module_builder.h"
#include "tests/player_harness.h"
#include "tests/player_songs.h"
#include "tests/sixth_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace xm_builder;
using player_songs::model_ticks;
using player_songs::song_bytes;

namespace {

// The blocks of a .tap file: each one's flag and bytes, checksums checked.
std::vector<std::vector<std::uint8_t>> tape_blocks(const std::vector<std::uint8_t>& tape) {
    std::vector<std::vector<std::uint8_t>> blocks;
    for (std::size_t at = 0; at + 2 <= tape.size();) {
        // The length is little-endian and counts the flag and the checksum too: a tape header,
        // with 17 bytes between them, says 19.
        const std::size_t length = tape[at] | static_cast<std::size_t>(tape[at + 1]) << 8;
        EXPECT_LE(at + 2 + length, tape.size());
        // EXPECT_LE only records the failure, so this stops before the copy below would read past
        // the tape. A length under 2 has no room for flag and checksum, and a length of 0 would
        // leave pop_back an empty block.
        if (at + 2 + length > tape.size() || length < 2) break;
        std::vector<std::uint8_t> block(tape.begin() + static_cast<long>(at) + 2,
                                        tape.begin() + static_cast<long>(at + 2 + length));
        std::uint8_t check = 0;
        // The checksum is the XOR of the bytes before it, so taking it in as well gives 0: 0x03 ^
        // 0x05 ^ 0x06 is 0.
        for (const std::uint8_t b : block) check = static_cast<std::uint8_t>(check ^ b);
        EXPECT_EQ(check, 0) << "block " << blocks.size();
        // Only the checksum goes; the flag stays at index 0, so the tests' offsets into a block
        // are one more than the offsets in its data.
        block.pop_back();
        blocks.push_back(block);
        at += 2 + length;
    }
    return blocks;
}

unsigned word_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | static_cast<unsigned>(bytes[at + 1]) << 8;
}

song_bytes short_song() {
    module_spec song;
    song.channels = 4;
    song.orders = {0};
    song.patterns = {empty_pattern(16, 4)};
    set_cell(song.patterns[0], 0, 0, note_cell(xm_note(4, 0)));
    set_cell(song.patterns[0], 3, 1, note_cell(xm_note(4, 4)));
    set_cell(song.patterns[0], 9, 2, hit_cell());
    return player_songs::convert(build_module(song));
}

// Runs the code block of `program` loaded at its address, from its start
// on a stack of its own, until it returns: the whole song's writes.
player_harness::machine_run run_loaded(const std::vector<std::uint8_t>& code, std::uint16_t address,
                                       std::uint16_t start) {
    std::vector<std::uint8_t> memory(0x10000, 0);
    std::copy(code.begin(), code.end(), memory.begin() + address);
    memory[0x7F00] = 0x00;  // the return address 0x7000 on the stack
    memory[0x7F01] = 0x70;
    // SP points at the planted word, so the program's final RET takes the PC to 0x7000, the
    // address the run is to stop at.
    return player_harness::run_machine(memory, start, 0x7F00, 0x7000);
}

}  // namespace

TEST(player_files, the_tape_loads_a_loader_and_code_that_plays_the_song_and_returns) {
    const song_bytes song = short_song();
    const std::optional<machine_program> program = build_machine_program(song.data);
    ASSERT_TRUE(program);
    const std::vector<std::vector<std::uint8_t>> blocks = tape_blocks(tape_file(*program, "tune\xc3\xa9 and more"));
    ASSERT_EQ(blocks.size(), 4u);
    // A program header, autostart line 10, then the loader.
    EXPECT_EQ(blocks[0][0], 0x00);
    EXPECT_EQ(blocks[0][1], 0);
    EXPECT_EQ(std::string(blocks[0].begin() + 2, blocks[0].begin() + 12), "tune?? and");
    EXPECT_EQ(word_at(blocks[0], 12), blocks[1].size() - 1);
    EXPECT_EQ(word_at(blocks[0], 14), 10u);
    // Skips the flag, the two-byte line number and the two-byte line length, to begin at the
    // line's first token.
    const std::string loader(blocks[1].begin() + 5, blocks[1].end());
    // 0xF9 0xC0 are the tokens of RANDOMIZE USR, and 0x0E after the digits opens the number's
    // hidden five-byte form.
    const std::string usr = "\xf9\xc0" + std::to_string(program->start) + "\x0e";
    // 0xFD is CLEAR, here to 32767, one under the code at 32768. The literal is split because a
    // hex escape takes all the hex digits that follow it, and would swallow the number.
    EXPECT_EQ(loader.substr(0, 7), "\xfd" "32767\x0e");
    EXPECT_NE(loader.find(":\xef\"\"\xaf:"), std::string::npos);
    EXPECT_NE(loader.find(usr), std::string::npos);
    // The code at 32768: run from the USR address, it plays the whole song and returns.
    EXPECT_EQ(blocks[2][1], 3);
    EXPECT_EQ(word_at(blocks[2], 14), 0x8000u);
    const std::vector<std::uint8_t>& code = blocks[3];
    ASSERT_EQ(code.size() - 1, word_at(blocks[2], 12));
    const player_harness::machine_run run =
        run_loaded(std::vector<std::uint8_t>(code.begin() + 1, code.end()), 0x8000, program->start);
    ASSERT_TRUE(run.stopped);
    EXPECT_EQ(run.writes.size(), 2 * model_ticks(song).size());
}

TEST(player_files, the_snapshot_starts_playing_and_waits_at_the_end) {
    const song_bytes song = short_song();
    const std::optional<machine_program> program = build_machine_program(song.data);
    ASSERT_TRUE(program);
    const std::vector<std::uint8_t> snapshot = snapshot_file(*program);
    ASSERT_EQ(snapshot.size(), 27u + 49152u);
    EXPECT_EQ(snapshot[19] & 4, 0);  // interrupts off
    EXPECT_EQ(snapshot[25], 1);      // IM 1
    std::vector<std::uint8_t> memory(0x10000, 0);
    std::copy(snapshot.begin() + 27, snapshot.end(), memory.begin() + 0x4000);
    // The snapshot's PC is the word at SP.
    const unsigned sp = word_at(snapshot, 23);
    const auto start = static_cast<std::uint16_t>(word_at(memory, sp));
    EXPECT_EQ(start, program->start);
    // A snapshot has no caller to return to, so the run is to end at program->stop; popping the PC
    // leaves SP at sp + 2.
    const player_harness::machine_run run =
        player_harness::run_machine(memory, start, static_cast<std::uint16_t>(sp + 2), program->stop);
    ASSERT_TRUE(run.stopped);
    EXPECT_EQ(run.writes.size(), 2 * model_ticks(song).size());
}

TEST(player_files, a_song_that_would_reach_the_players_tables_does_not_fit) {
    std::vector<std::uint8_t> data = short_song().data;
    const std::optional<machine_program> small = build_machine_program(data);
    ASSERT_TRUE(small);
    // The bytes from the song's start to the tables: a song of just this size still fits, and one
    // byte more does not. The zeros go after the song's own bytes, so its leading tempo word stays
    // the same.
    const std::size_t room = small->workspace - small->song;
    data.resize(room, 0);
    EXPECT_TRUE(build_machine_program(data));
    data.push_back(0);
    EXPECT_FALSE(build_machine_program(data));
}

TEST(player_files, a_program_placed_high_plays_with_its_tables_above_or_below) {
    const song_bytes song = short_song();
    program_options options;
    options.address = 0xC000;
    const std::optional<machine_program> program = build_machine_program(song.data, options);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->address, 0xC000);
    // A short song leaves the top of memory to the tables, sized to its rows.
    const auto tempo_word = static_cast<std::uint16_t>(song.data[0] | song.data[1] << 8);
    const std::size_t tables = player_workspace_size(tempo_word);
    EXPECT_LT(tables, player_workspace_size());
    EXPECT_EQ(program->workspace % 256, 0);
    EXPECT_GE(program->workspace, program->address + program->bytes.size());
    EXPECT_LE(program->workspace + tables, 0x10000u);
    // Memory above the CLEAR address is kept from BASIC, so that address has to lie just under the
    // program: 0xC000 - 1 is 0xBFFF, the 49151 in the loader below.
    EXPECT_EQ(loader_clear_for(*program), 0xBFFF);
    const std::vector<std::vector<std::uint8_t>> blocks = tape_blocks(tape_file(*program, "high"));
    ASSERT_EQ(blocks.size(), 4u);
    const std::string loader(blocks[1].begin() + 5, blocks[1].end());
    EXPECT_EQ(loader.substr(0, 7), "\xfd" "49151\x0e");
    EXPECT_EQ(word_at(blocks[2], 14), 0xC000u);
    const player_harness::machine_run run =
        run_loaded(std::vector<std::uint8_t>(blocks[3].begin() + 1, blocks[3].end()), 0xC000, program->start);
    ASSERT_TRUE(run.stopped);
    EXPECT_EQ(run.writes.size(), 2 * model_ticks(song).size());

    // A song that reaches the top puts them below the program, and RAMTOP below them.
    std::vector<std::uint8_t> long_data = song.data;
    // Leaves 16 bytes between the song's end and the top of memory, too few for the tables: were
    // the song at 0xC800, it would grow to 14320 bytes. Its tempo word is unchanged, so the size
    // in tables still holds.
    long_data.resize(0x10000 - program->song - 16, 0);
    const std::optional<machine_program> low = build_machine_program(long_data, options);
    ASSERT_TRUE(low);
    EXPECT_EQ(low->workspace % 256, 0);
    EXPECT_LE(low->workspace + tables, 0xC000u);
    EXPECT_GE(low->workspace, uncontended_start);
    EXPECT_EQ(loader_clear_for(*low), low->workspace - 1);

    // Looping, the call is play_loop's; below uncontended memory there is no program.
    options.loop = true;
    const std::optional<machine_program> looping = build_machine_program(song.data, options);
    ASSERT_TRUE(looping);
    // call is an address in memory; less the program's start it is an index into bytes. 0xCD is
    // the Z80's CALL, with its target in the next two bytes.
    const std::size_t call = looping->call - looping->address;
    EXPECT_EQ(looping->bytes[call], 0xCD);
    EXPECT_EQ(word_at(looping->bytes, call + 1), 0xC000u + player_entry_offset(player_entry::play_loop));
    options.address = 0x7FFF;
    EXPECT_FALSE(build_machine_program(song.data, options));
}

TEST(player_files, a_z80_snapshot_names_its_machine_and_plays_the_song) {
    const song_bytes song = short_song();
    const std::optional<machine_program> program = build_machine_program(song.data);
    ASSERT_TRUE(program);
    // The hardware modes the .z80 format gives these machines.
    struct model_case {
        const char* machine;
        std::uint8_t mode;
        std::size_t pages;
    };
    for (const model_case& c : {model_case{"48k", 0, 3}, model_case{"128k", 4, 8}, model_case{"plus3", 13, 8},
                                model_case{"pentagon", 9, 8}}) {
        SCOPED_TRACE(c.machine);
        const std::vector<std::uint8_t> z80 = z80_snapshot_file(*program, machine_named(c.machine)->z80);
        ASSERT_GT(z80.size(), 32u);
        EXPECT_EQ(word_at(z80, 6), 0u) << "version 2 and up";
        const std::size_t extra = word_at(z80, 30);
        EXPECT_EQ(extra, c.mode == 13 ? 55u : 54u);
        EXPECT_EQ(word_at(z80, 32), program->start);
        EXPECT_EQ(z80[34], c.mode);
        EXPECT_EQ(z80[27], 0) << "interrupts off";
        EXPECT_EQ(z80[29] & 3, 1) << "IM 1";
        // The pages, each uncompressed, laid out as the 48K's memory map.
        std::vector<std::uint8_t> memory(0x10000, 0);
        std::size_t at = 32 + extra, pages = 0;
        while (at + 3 <= z80.size()) {
            ASSERT_EQ(word_at(z80, at), 0xFFFFu);
            const std::uint8_t page = z80[at + 2];
            // 48K: pages 8, 4, 5 at #4000, #8000, #C000; the others: banks 5, 2, 0 (pages 8, 5, 3) there.
            long to = -1;
            if (page == 8) to = 0x4000;
            if (page == (c.pages == 3 ? 4 : 5)) to = 0x8000;
            if (page == (c.pages == 3 ? 5 : 3)) to = 0xC000;
            if (to >= 0) {
                std::copy(z80.begin() + static_cast<long>(at + 3), z80.begin() + static_cast<long>(at + 3 + 0x4000),
                          memory.begin() + to);
            }
            at += 3 + 0x4000;
            ++pages;
        }
        EXPECT_EQ(at, z80.size());
        EXPECT_EQ(pages, c.pages);
        const auto sp = static_cast<std::uint16_t>(word_at(z80, 8));
        const player_harness::machine_run run = player_harness::run_machine(memory, program->start, sp, program->stop);
        ASSERT_TRUE(run.stopped);
        EXPECT_EQ(run.writes.size(), 2 * model_ticks(song).size());
    }
}

// A machine added to a copy of the table: its .z80 names its hardware mode,
// and the player on the emulated Z80, held by its ULA as the table says,
// writes each level at the T-state the preview's walk of it gives, as on
// every machine of the program's own.
TEST(player_files, a_machine_added_to_the_table_has_its_snapshot_and_its_timing) {
    const std::vector<machine_spec> rows = sixth_machine::rows_with_it();
    const machine_spec& toast = rows.back();
    const song_bytes song = short_song();
    const std::optional<machine_program> program = build_machine_program(song.data);
    ASSERT_TRUE(program);
    const std::vector<std::uint8_t> z80 = z80_snapshot_file(*program, toast.z80);
    ASSERT_GT(z80.size(), 35u);
    EXPECT_EQ(z80[34], 12);
    EXPECT_EQ(z80[35], 0x10) << "banked: RAM bank 0 at #C000, the 48K ROM";
    player_songs::expect_player_plays_the_model(song, {}, machine_table{rows.data(), rows.size()});
}
