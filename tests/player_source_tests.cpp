// The player's source in a program of one's own: what pasmo and sjasmplus
// make of it, and the placements they refuse. sjasmplus is found through
// the SJASMPLUS environment variable; without it its cases are skipped.
#include "engine/disk.h"
#include "engine/engine.h"
#include "builder/module_builder.h"
#include "tests/player_harness.h"
#include "tests/player_songs.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// An assembler's run over one source: its status, what it printed, and
// the bytes it wrote.
struct assembly {
    // Starts at -1, so a result that no run has filled in does not pass for the 0 the tests take
    // as success.
    int status = -1;
    std::string messages;
    std::vector<std::uint8_t> bytes;
};

// The assemblers at hand: pasmo always (the build needs it), sjasmplus when
// SJASMPLUS names it.
std::string sjasmplus_path() {
    // The null test must come before the exists call, which needs a real string. A variable that
    // names a missing file counts the same as one that is not set.
    const char* path = std::getenv("SJASMPLUS");
    return path != nullptr && std::filesystem::exists(path) ? path : "";
}

// sjasmplus_dirbol: sjasmplus reading a directive at a line's start too.
enum class assembler { pasmo, sjasmplus, sjasmplus_dirbol };

// Each run reads program.asm and writes program.bin in the same scratch folder, so a new run
// replaces the last one's files; results are kept in the returned assembly, not on the disk.
class player_source : public test_files::scratch_folder {
protected:
    // Assembles `source` (written to a file in the folder) into a flat binary.
    assembly assemble(assembler which, const std::string& source) {
        // assemble_file reads this fixed name, so a test that has already put its own source there
        // can call it directly.
        test_files::write_text(folder / "program.asm", source);
        return assemble_file(which);
    }
    assembly assemble_file(assembler which) {
        // An assembler that fails may write nothing, and the binary of the run before would then
        // be read as this one's.
        std::filesystem::remove(folder / "program.bin");
        // The caller must have seen that sjasmplus is there before asking for it: the path is used
        // here without another check.
        const std::string binary = which == assembler::pasmo ? std::string(XM2TARV_PASMO) : sjasmplus_path();
        std::string arguments = which == assembler::pasmo ? "--bin program.asm program.bin"
                                                          : "--nologo --msg=err --raw=program.bin program.asm";
        // The option is put in front of the shared arguments, so the two sjasmplus modes differ in
        // nothing else.
        if (which == assembler::sjasmplus_dirbol) arguments = "--dirbol " + arguments;
        const test_files::process_result run = test_files::run_program(binary, folder, arguments);
        // Both output streams are joined, so a test can look for a message without knowing which
        // stream an assembler prints it to.
        assembly result{run.status, run.out + run.err, {}};
        // With no binary the bytes stay empty, and the status and messages tell why.
        if (std::filesystem::exists(folder / "program.bin")) {
            const std::string text = test_files::read_text(folder / "program.bin");
            // Each char is converted to an unsigned byte modulo 256, so a char of -55 becomes 201
            // (#C9) whether or not char is signed.
            result.bytes.assign(text.begin(), text.end());
        }
        return result;
    }
    // The assemblers to run: sjasmplus only where it is found.
    std::vector<assembler> assemblers() const {
        // The --dirbol mode is not in this list; it is used by one of the song ways further down.
        std::vector<assembler> found{assembler::pasmo};
        if (!sjasmplus_path().empty()) found.push_back(assembler::sjasmplus);
        return found;
    }
};

// The equ stands at the line's start because it defines a label, while org and include are
// indented to be read as directives. The workspace is defined ahead of the include, and addresses
// are written in decimal: 0x8000 gives "org 32768".
std::string player_at(unsigned code, unsigned workspace) {
    return "player_workspace equ " + std::to_string(workspace) + "\n\torg " + std::to_string(code) +
           "\n\tinclude \"" XM2TARV_SOURCE_DIR "/engine/player.asm\"\n";
}

const char* name_of(assembler which) {
    return which == assembler::pasmo ? "pasmo" : which == assembler::sjasmplus ? "sjasmplus" : "sjasmplus --dirbol";
}

}  // namespace

TEST_F(player_source, assembles_to_the_same_bytes_in_pasmo_and_sjasmplus) {
    if (sjasmplus_path().empty()) GTEST_SKIP() << "sjasmplus not found: set SJASMPLUS to its path";
    // One placement has the tables above the code, the other below it, so the address arithmetic
    // is tried in both directions.
    for (const player_placement placement : {player_placement{0x8000, 0xF000}, player_placement{0xC000, 0x8000}}) {
        SCOPED_TRACE(placement.code);
        for (const assembler which : assemblers()) {
            SCOPED_TRACE(name_of(which));
            const assembly made = assemble(which, player_at(placement.code, placement.workspace));
            EXPECT_EQ(made.status, 0) << made.messages;
            // Neither assembler is compared with the other directly: both must equal
            // player_code_at, which makes them equal to each other and to what the engine hands
            // out.
            EXPECT_EQ(made.bytes, player_code_at(placement));
        }
    }
}

TEST_F(player_source, the_disks_menu_is_the_same_bytes_in_either_assembler) {
    // As it is, and with the joystick (menu_joystick set before the include).
    for (const bool joystick : {false, true}) {
        SCOPED_TRACE(joystick ? "joystick" : "keys");
        for (const assembler which : assemblers()) {
            SCOPED_TRACE(name_of(which));
            // menu_joystick has to be defined before the include to be seen by the menu's source;
            // for the keys version the line is left out altogether instead of being set to 0.
            const assembly made = assemble(which, std::string(joystick ? "menu_joystick equ 1\n" : "") + "\torg " +
                                                      std::to_string(disk_start()) + "\n\tinclude \"" XM2TARV_SOURCE_DIR
                                                      "/engine/menu.asm\"\n");
            EXPECT_EQ(made.status, 0) << made.messages;
            EXPECT_EQ(made.bytes, disk_menu_bytes(joystick));
        }
    }
    // If the joystick setting were ignored on both sides, the loop above would still pass; this
    // shows that it changes the menu.
    EXPECT_NE(disk_menu_bytes(true), disk_menu_bytes(false));
}

TEST_F(player_source, moved_code_is_what_the_assembler_makes_there) {
    // Code at 0x9123 differs from code at 0x8000 in the low byte of its addresses too, so moving
    // the code by whole pages alone would not pass. The last placement has the tables below the
    // code.
    for (const player_placement placement :
         {player_placement{0x8000, 0xF000}, player_placement{0xC000, 0xB000}, player_placement{0x9123, 0xE500},
          player_placement{0xFB00, 0x8000}}) {
        SCOPED_TRACE(placement.code);
        const assembly made = assemble(assembler::pasmo, player_at(placement.code, placement.workspace));
        // Stops here on a failed assembly, whose missing bytes would only add a second, misleading
        // failure.
        ASSERT_EQ(made.status, 0) << made.messages;
        EXPECT_EQ(player_code_at(placement), made.bytes);
    }
    // 0xF080 has a low byte of 0x80, not 0. A placement the rule refuses must come back as no
    // bytes, not as code that would run with misplaced tables.
    EXPECT_TRUE(player_code_at(player_placement{0x8000, 0xF080}).empty()) << "tables off a page boundary";
}

TEST_F(player_source, a_stretch_list_sized_to_the_longest_row_is_what_the_assemblers_make) {
    for (const assembler which : assemblers()) {
        SCOPED_TRACE(name_of(which));
        // Each value fits 16 bits, so the cast into the placement changes none of them: 0x0de7 is
        // 3559 and 65408 is #FF80.
        for (const unsigned longest : {2u, 129u, 130u, 0x0de7u, 65408u, 0u}) {
            SCOPED_TRACE(longest);
            const player_placement placement{0x9000, 0xE000, static_cast<std::uint16_t>(longest)};
            // The row length's equ goes in front of player_at's text, since that text ends with
            // the include that uses it.
            const assembly made =
                assemble(which, "player_longest_row equ " + std::to_string(longest) + "\n" + player_at(0x9000, 0xE000));
            ASSERT_EQ(made.status, 0) << made.messages;
            EXPECT_EQ(made.bytes, player_code_at(placement));
        }
    }
}

// The first or the last address from `from` on, by `step`, at which `fits` holds.
unsigned long first_fitting(unsigned long from, long step, const std::function<bool(unsigned long)>& fits) {
    // Nothing bounds the search, so some address on the way must fit. The step is added as a
    // signed number to let it run downwards: from 0xFF00 by -0x100, nine steps reach 0xF600.
    unsigned long address = from;
    while (!fits(address)) address = static_cast<unsigned long>(static_cast<long>(address) + step);
    return address;
}

// The assemblers take exactly the placements the rule takes: the tables and
// the code at the lowest and the highest address that fit, at the first
// past each, at #FF00 and #FFFF, below #8000, off a page and over the code;
// each one refused stops the assembly with its message, in both.
TEST_F(player_source, the_assembly_takes_exactly_the_placements_the_rule_takes) {
    // Asks the engine's own rule about a code and tables pair; the searches and the final
    // comparison all go through it, so no limit is copied into the test by hand.
    const auto fits = [](unsigned long code, unsigned long workspace) {
        return placement_fits({player_code_part(code), player_tables_part(workspace)});
    };
    const unsigned long code = uncontended_start;  // the tables' cases put the code here
    // Both fixed parts sit at the lowest usable address, which leaves the most room above for the
    // part being moved.
    const unsigned long tables = uncontended_start;  // and the code's, the tables here
    const auto tables_at = [&](unsigned long workspace) { return fits(code, workspace); };
    const auto code_at = [&](unsigned long at) { return fits(at, tables); };
    // Searching upwards gives the lowest fit, beginning where the tables would lie over the code;
    // searching down gives the highest. The step is a page because the tables must start on a
    // 256-byte boundary, so smaller steps could find nothing more.
    const unsigned long lowest_tables = first_fitting(uncontended_start, 0x100, tables_at);
    const unsigned long highest_tables = first_fitting(0xFF00, -0x100, tables_at);
    // The code needs no alignment, so it moves byte by byte, and the addresses found are exact:
    // one byte above highest_code must be refused.
    const unsigned long lowest_code = first_fitting(uncontended_start, 1, code_at);
    const unsigned long highest_code = first_fitting(0xFFFF, -1, code_at);
    struct placement_case {
        const char* what;
        unsigned long code, workspace;
        const char* message;  // when the rule refuses it
    };
    // An empty message marks a placement that must be taken. The refused ones break different
    // rules: tables at #FF00 are on a page but run past the end of memory, while at #FFFF they are
    // off a page as well, and the boundary message is the one looked for.
    const placement_case cases[] = {
        {"the lowest tables clear of the code", code, lowest_tables, ""},
        {"the highest tables", code, highest_tables, ""},
        {"the tables a page higher", code, highest_tables + 0x100, "the tables at player_workspace must end by #FFFF"},
        {"the tables at #FF00", code, 0xFF00, "the tables at player_workspace must end by #FFFF"},
        {"the tables at #FFFF", code, 0xFFFF, "player_workspace must lie on a 256-byte boundary"},
        {"the tables off a page", code, 0xF080, "player_workspace must lie on a 256-byte boundary"},
        {"the tables below #8000", 0xC000, uncontended_start - 0x100, "player_workspace must lie from #8000"},
        {"the tables at #0000", 0xC000, 0x0000, "player_workspace must lie from #8000"},
        {"the tables over the code's end", code, lowest_tables - 0x100, "must not overlap the code"},
        {"the code inside the tables", 0x9100, 0x9000, "must not overlap the code"},
        {"the lowest code clear of the tables", lowest_code, tables, ""},
        {"the highest code", highest_code, tables, ""},
        {"the code a byte higher", highest_code + 1, tables, "the player code must end by #FFFF"},
        {"the code at #FF00", 0xFF00, tables, "the player code must end by #FFFF"},
        {"the code at #FFFF", 0xFFFF, tables, "the player code must end by #FFFF"},
        {"the code below #8000", 0x7FFF, 0xF000, "the player code must lie from #8000"},
    };
    // 2314 is #90A, so tables at #F600 fill memory up to #FF09. A page higher, #F700 + #90A is
    // #1000A, past the end of the address space.
    EXPECT_EQ(highest_tables, 0xF600u) << "the largest tables, 2314 bytes, from #F600 end at #FF0A";
    for (const assembler which : assemblers()) {
        SCOPED_TRACE(name_of(which));
        for (const placement_case& c : cases) {
            SCOPED_TRACE(c.what);
            const assembly made = assemble(which, player_at(static_cast<unsigned>(c.code), static_cast<unsigned>(c.workspace)));
            const bool taken = fits(c.code, c.workspace);
            // Checks the hand-written table against the rule; the next check sets the assembler
            // against the rule. Together they show whether the table, the rule or the source is
            // the odd one out.
            EXPECT_EQ(taken, *c.message == '\0') << "the rule and the table disagree";
            EXPECT_EQ(made.status == 0, taken) << made.messages;
            if (!taken) {
                // Searches inside the output instead of comparing it whole, since each assembler
                // prints its own text around the message.
                EXPECT_NE(made.messages.find(c.message), std::string::npos) << made.messages;
            }
        }
    }
}

namespace {

// A second song, short and unlike the example: both voices and a hit.
std::vector<std::uint8_t> second_module() {
    using namespace xm_builder;
    // Built the same way at each call, so the module a test writes to tune_b.xm and the one it
    // converts in memory to get the expected ticks are the same song. The events fall on rows 0,
    // 3, 9 and 17 of 24, leaving silent rows between them and at the end.
    module_spec song;
    song.channels = 4;
    song.tempo = 2;
    song.orders = {0};
    song.patterns = {empty_pattern(24, 4)};
    set_cell(song.patterns[0], 0, 0, note_cell(xm_note(4, 0)));
    set_cell(song.patterns[0], 3, 1, note_cell(xm_note(3, 7)));
    set_cell(song.patterns[0], 9, 2, hit_cell());
    set_cell(song.patterns[0], 17, 0, note_cell(xm_note(5, 2)));
    return build_module(song);
}

// How a program keeps two songs' labels apart: the lines that hold song
// `name` (its source in name.asm), and the label that names it.
struct song_way {
    // The two makers are plain function pointers, so the lambdas in the table must capture
    // nothing; all they need comes in through the song's name.
    const char* what;
    assembler needs;
    std::string (*holding)(const std::string& name);
    std::string (*label)(const std::string& name);
};

// The first two ways include the converter's plain source, whose labels are the same for every
// song and would clash if included twice; the three --label ways include a source that already
// carries the song's own name.
const song_way ways[] = {
    {"pasmo's PROC and LOCAL", assembler::pasmo,
     [](const std::string& name) {
         // The song's name stands outside the proc, where the main program can see it, and marks
         // the address where the included data begins. The labels made local are dropped at endp,
         // so the next song can define them again.
         return name + ":\n\tproc\n\tlocal module, .p\n\tinclude \"" + name + ".asm\"\n\tendp\n";
     },
     [](const std::string& name) { return name; }},
    {"sjasmplus's MODULE", assembler::sjasmplus,
     [](const std::string& name) { return "\tmodule " + name + "\n\tinclude \"" + name + ".asm\"\n\tendmodule\n"; },
     [](const std::string& name) { return name + ".module"; }},
    {"--label, in pasmo", assembler::pasmo,
     [](const std::string& name) { return "\tinclude \"" + name + "_labelled.asm\"\n"; },
     [](const std::string& name) { return name; }},
    {"--label, in sjasmplus", assembler::sjasmplus,
     [](const std::string& name) { return "\tinclude \"" + name + "_labelled.asm\"\n"; },
     [](const std::string& name) { return name; }},
    {"--label, in sjasmplus --dirbol", assembler::sjasmplus_dirbol,
     [](const std::string& name) { return "\tinclude \"" + name + "_labelled.asm\"\n"; },
     [](const std::string& name) { return name; }},
};

// The program: play the first song, then the second, then wait at `stop`.
constexpr std::uint16_t program_start = 0x8000;
// Each of the four instructions takes three bytes, so `stop` is at 0x800C. Any change to the
// instructions ahead of it must change this number too.
constexpr std::uint16_t program_stop = program_start + 12;  // two ld hl,nn and two calls

// 32768 is program_start and must stay equal to it. The jump to itself keeps execution from
// running on into the player and the song data, which follow it.
std::string two_song_program(const song_way& way) {
    return "player_workspace equ 61440\n\torg 32768\n\tld hl," + way.label("tune_a") + "\n\tcall play\n\tld hl," +
           way.label("tune_b") + "\n\tcall play\nstop:\tjr stop\n\tinclude \"" XM2TARV_SOURCE_DIR
           "/engine/player.asm\"\n" + way.holding("tune_a") + way.holding("tune_b");
}

// Fails the test unless `writes` are the song as the model plays it: every
// level, and every write's time from the song's first write, the first
// `first_at` T-states from the run's start when given.
void expect_song_as_modelled(const std::vector<player_harness::port_write>& writes, const player_songs::song_bytes& song,
                             std::optional<std::uint64_t> first_at) {
    player_songs::expect_levels(writes, player_songs::model_ticks(song));
    // The Pentagon's ULA does not make the processor wait, and interrupts are off, so the expected
    // times are those of the player's instructions alone.
    const std::vector<beeper_write> timed = player_songs::model_writes(song, *machine_named("pentagon"), false);
    // The loop below indexes both lists by one counter, so they must be equally long.
    ASSERT_EQ(writes.size(), timed.size());
    if (first_at) {
        // The model counts from the call of the player, the run from the program's first
        // instruction; first_at is the time between the two.
        EXPECT_EQ(writes[0].t_state, timed[0].t_state + *first_at);
    }
    std::size_t wrong = 0;
    for (std::size_t w = 0; w < writes.size(); ++w) {
        // Times are taken from each list's own first write, so a song that starts later in the run
        // can be checked as well. The count goes up just when the times differ, and the old value
        // is compared with 0, so a late write reports once, not thousands of times.
        if (writes[w].t_state - writes[0].t_state != timed[w].t_state - timed[0].t_state && wrong++ == 0) {
            ADD_FAILURE() << "first wrong time at write " << w;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

}  // namespace

TEST_F(player_source, a_program_holds_two_songs_in_each_assemblers_way_and_plays_each) {
    std::filesystem::copy_file(XM2TARV_SOURCE_DIR "/examples/example.xm", folder / "tune_a.xm");
    test_files::write_bytes(folder / "tune_b.xm", second_module());
    std::vector<player_songs::song_bytes> songs;
    for (const char* name : {"tune_a", "tune_b"}) {
        // This makes the plain name.asm, the next call name_labelled.asm; all sources are ready
        // before the loop, and each way includes the ones it wants.
        ASSERT_EQ(test_files::run_converter(folder, std::string(name) + ".xm").status, 0);
        const std::string labelled = std::string("--label ") + name + " " + name + ".xm " + name + "_labelled.asm";
        ASSERT_EQ(test_files::run_program(XM2TARV_TAP_BINARY, folder, labelled).status, 0);
    }
    const player_songs::song_bytes a = player_songs::example_song(), b = player_songs::convert(second_module());
    std::size_t run_ways = 0;
    for (const song_way& way : ways) {
        SCOPED_TRACE(way.what);
        if (way.needs != assembler::pasmo && sjasmplus_path().empty()) continue;
        ++run_ways;
        const assembly made = assemble(way.needs, two_song_program(way));
        ASSERT_EQ(made.status, 0) << made.messages;
        std::vector<std::uint8_t> memory(0x10000, 0);
        std::copy(made.bytes.begin(), made.bytes.end(), memory.begin() + program_start);
        // The run begins at the first instruction and ends on reaching `stop`. The stack at #FFF0
        // is clear of the tables, which from #F000 end below #F90A even at their largest.
        const player_harness::machine_run run = player_harness::run_machine(memory, program_start, 0xFFF0, program_stop);
        ASSERT_TRUE(run.stopped);
        const std::size_t first = 2 * player_songs::model_ticks(a).size();
        // The slices below are cut at `first`, so a run with too few writes must stop the test
        // here, before an iterator goes past the end.
        ASSERT_EQ(run.writes.size(), first + 2 * player_songs::model_ticks(b).size());
        // The first song after ld hl,nn (10) and the call (17); the second after the first's return.
        expect_song_as_modelled({run.writes.begin(), run.writes.begin() + static_cast<long>(first)}, a, 10 + 17);
        expect_song_as_modelled({run.writes.begin() + static_cast<long>(first), run.writes.end()}, b, std::nullopt);
    }
    // Skips after pasmo's ways have been run and checked, so a failure in those is still reported
    // while the output shows that some ways were left out.
    if (sjasmplus_path().empty()) {
        GTEST_SKIP() << "sjasmplus not found (set SJASMPLUS to its path): " << run_ways << " of 5 ways run";
    }
}

TEST_F(player_source, the_song_alone_assembles_to_the_converters_bytes) {
    test_files::write_bytes(folder / "tune.xm", second_module());
    ASSERT_EQ(test_files::run_converter(folder, "tune.xm").status, 0);
    // 53248 is 0xD000, the same address the .bin below is made for; the two must match for their
    // bytes to be compared.
    const std::string at = "\torg 53248\n\tinclude \"";
    for (const assembler which : assemblers()) {
        SCOPED_TRACE(name_of(which));
        const assembly converted = assemble(which, at + "tune.asm\"\n");
        ASSERT_EQ(converted.status, 0) << converted.messages;
        // Under a label of one's own: the same bytes.
        ASSERT_EQ(test_files::run_program(XM2TARV_TAP_BINARY, folder, "--label title tune.xm title.asm").status, 0);
        const assembly labelled = assemble(which, at + "title.asm\"\n");
        ASSERT_EQ(labelled.status, 0) << labelled.messages;
        EXPECT_EQ(labelled.bytes, converted.bytes);
        // As a .bin for that address: the same bytes again.
        ASSERT_EQ(test_files::run_program(XM2TARV_TAP_BINARY, folder, "--org 0xd000 tune.xm tune.bin").status, 0);
        const std::string bin = test_files::read_text(folder / "tune.bin");
        EXPECT_EQ(std::vector<std::uint8_t>(bin.begin(), bin.end()), converted.bytes);
    }
}

namespace {

// The memory an Intel hex file (SDCC's .ihx) fills, from the data records.
std::vector<std::uint8_t> memory_of_ihx(const std::string& text) {
    // Addresses that no record fills stay 0.
    std::vector<std::uint8_t> memory(0x10000, 0);
    std::size_t at = 0;
    const auto byte_at = [&text](std::size_t i) {
        return static_cast<unsigned>(std::stoul(text.substr(i, 2), nullptr, 16));
    };
    // A record with no data is 11 characters long: the colon, two for the count, four for the
    // address, two for the type and two for the checksum. A shorter remainder ends the loop before
    // its fields are read.
    while ((at = text.find(':', at)) != std::string::npos && at + 11 <= text.size()) {
        // The address is stored high byte first, and the shift binds tighter than the or: "80" and
        // "00" give 0x8000.
        const unsigned count = byte_at(at + 1), address = byte_at(at + 3) << 8 | byte_at(at + 5);
        // Type 0 holds data. Records of another type put nothing in memory but are still stepped
        // over by their length.
        if (byte_at(at + 7) == 0) {
            for (unsigned i = 0; i < count; ++i) {
                memory[(address + i) & 0xFFFF] = static_cast<std::uint8_t>(byte_at(at + 9 + 2 * i));
            }
        }
        // Each data byte takes two characters, so a record with a count of 3 is 17 long. The
        // checksum is passed over without being compared.
        at += 11 + 2 * count;
    }
    return memory;
}

// A symbol's address in SDCC's .noi file ("DEF _main 0x8000").
unsigned symbol_in_noi(const std::string& text, const std::string& name) {
    // The space after the name keeps a search for _main from matching a longer symbol that begins
    // the same way.
    const std::size_t at = text.find("DEF " + name + " ");
    // The 5 covers "DEF " and the space after the name: for _main the number starts 10 characters
    // on, and "0x8000" is read as 32768. A missing symbol gives 0, which the caller must test for.
    return at == std::string::npos ? 0 : static_cast<unsigned>(std::stoul(text.substr(at + 5 + name.size()), nullptr, 16));
}

}  // namespace

TEST_F(player_source, a_c_program_built_with_sdcc_plays_its_songs) {
    const std::string sdcc = XM2TARV_SDCC;
    if (sdcc.empty()) GTEST_SKIP() << "sdcc not found (Debian: sdcc)";
    std::filesystem::copy_file(XM2TARV_SOURCE_DIR "/examples/example.xm", folder / "tune_a.xm");
    test_files::write_bytes(folder / "tune_b.xm", second_module());
    // The C sources include the header by its bare name, so it has to lie beside them.
    std::filesystem::copy_file(XM2TARV_SOURCE_DIR "/engine/xm2tarv.h", folder / "xm2tarv.h");
    for (const char* arguments : {"--org 0xc000 tune_a.xm xm2tarv_player.c", "--label tune_a tune_a.xm tune_a.h",
                                  "--label tune_b tune_b.xm tune_b.h"}) {
        const test_files::process_result made = test_files::run_program(XM2TARV_TAP_BINARY, folder, arguments);
        ASSERT_EQ(made.status, 0) << arguments << made.out;
    }
    // The first song through xm2tarv_play, the second through xm2tarv_play_with,
    // then the second again through xm2tarv_play_with_stops with a test that
    // stops it at the fourth row start, then a stop.
    test_files::write_text(folder / "main.c",
                           "#include \"xm2tarv.h\"\n#include \"tune_a.h\"\n#include \"tune_b.h\"\n"
                           "unsigned char calls;\n"
                           "void stop_at_fourth(void) __naked {\n"
                           "    __asm__(\"push hl\\n ld hl, #_calls\\n dec (hl)\\n pop hl\\n scf\\n ret z\\n ccf\\n ret\");\n}\n"
                           "void main(void) {\n    xm2tarv_play(&tune_a);\n    xm2tarv_play_with(&tune_b, 0, 0x7f, 0x01);\n"
                           "    calls = 4;\n    xm2tarv_play_with_stops(&tune_b, 0, 0x7f, 0x01, stop_at_fourth);\n"
                           "    ((void (*)(void))0x7000)();\n}\n");
    // Both files are compiled before the link that needs their .rel files. main.rel comes first in
    // the link, and the result is read below as main.ihx and main.noi.
    for (const char* arguments : {"-mz80 -c xm2tarv_player.c", "-mz80 -c main.c",
                                  "-mz80 --code-loc 0x8000 --data-loc 0xb000 --no-std-crt0 main.rel xm2tarv_player.rel"}) {
        const test_files::process_result built = test_files::run_program(sdcc, folder, arguments);
        ASSERT_EQ(built.status, 0) << arguments << "\n" << built.out << built.err;
    }
    const std::vector<std::uint8_t> memory = memory_of_ihx(test_files::read_text(folder / "main.ihx"));
    // stop_at_fourth comes before main in the source, so the entry is not simply the load address
    // and must be looked up.
    const unsigned start = symbol_in_noi(test_files::read_text(folder / "main.noi"), "_main");
    ASSERT_NE(start, 0u);
    const player_harness::machine_run run =
        player_harness::run_machine(memory, static_cast<std::uint16_t>(start), 0xF800, 0x7000);
    ASSERT_TRUE(run.stopped);
    const player_songs::song_bytes a = player_songs::example_song(), b = player_songs::convert(second_module());
    const std::size_t first = 2 * player_songs::model_ticks(a).size(), second = 2 * player_songs::model_ticks(b).size();
    // The stop comes at the fourth row start, after three whole rows, with two writes in each of a
    // row's ticks.
    const std::size_t three_rows = 3 * 2 * b.row_ticks;
    ASSERT_EQ(run.writes.size(), first + second + three_rows);
    // ld hl,#_tune_a (10), call _xm2tarv_play (17), its jp to play (10).
    expect_song_as_modelled({run.writes.begin(), run.writes.begin() + static_cast<long>(first)}, a, 10 + 17 + 10);
    const auto second_at = run.writes.begin() + static_cast<long>(first);
    expect_song_as_modelled({second_at, second_at + static_cast<long>(second)}, b, std::nullopt);
    // This play was cut short, so it is held just to the levels: expect_levels accepts fewer
    // writes than the song has ticks, while expect_song_as_modelled demands them all.
    player_songs::expect_levels({second_at + static_cast<long>(second), run.writes.end()}, player_songs::model_ticks(b));
}

TEST_F(player_source, the_kits_example_programs_play_a_song_and_return) {
    std::filesystem::copy_file(XM2TARV_SOURCE_DIR "/examples/example.xm", folder / "song.xm");
    // The leading slash joins each name to the source folder, and filename() drops the
    // directories, so the files end up side by side, as the programs' includes expect.
    for (const char* file : {"/engine/player.asm", "/engine/xm2tarv.h", "/examples/play_song.asm", "/examples/play_song.c"}) {
        std::filesystem::copy_file(std::string(XM2TARV_SOURCE_DIR) + file,
                                   folder / std::filesystem::path(file).filename());
    }
    for (const char* arguments : {"--label tune song.xm tune.asm", "--org 0xc000 song.xm xm2tarv_player.c",
                                  "--label tune song.xm tune.h"}) {
        ASSERT_EQ(test_files::run_program(XM2TARV_TAP_BINARY, folder, arguments).status, 0) << arguments;
    }
    const player_songs::song_bytes song = player_songs::example_song();
    const std::size_t once = 2 * player_songs::model_ticks(song).size();
    // Each loaded at #8000 and called, as RANDOMIZE USR 32768 would, returning to #7000.
    const auto run_program_at_8000 = [](std::vector<std::uint8_t> memory) {
        // Puts the return address 0x7000 on the stack, low byte first, so the program's own ret
        // leads to the address where the run stops. The memory is taken by value, which leaves the
        // caller's copy as it was.
        memory[0xDFFE] = 0x00;
        memory[0xDFFF] = 0x70;
        return player_harness::run_machine(memory, 0x8000, 0xDFFE, 0x7000);
    };
    for (const assembler which : assemblers()) {
        SCOPED_TRACE(name_of(which));
        // assemble_file reads program.asm, so the example is copied to that name unchanged.
        test_files::write_text(folder / "program.asm", test_files::read_text(folder / "play_song.asm"));
        const assembly made = assemble_file(which);
        ASSERT_EQ(made.status, 0) << made.messages;
        std::vector<std::uint8_t> memory(0x10000, 0);
        std::copy(made.bytes.begin(), made.bytes.end(), memory.begin() + 0x8000);
        const player_harness::machine_run run = run_program_at_8000(memory);
        ASSERT_TRUE(run.stopped);
        // expect_levels would accept a song that broke off early; this count shows it played to
        // its end, and once.
        EXPECT_EQ(run.writes.size(), once);
        player_songs::expect_levels(run.writes, player_songs::model_ticks(song));
    }
    const std::string sdcc = XM2TARV_SDCC;
    // The assembler versions have already been checked by now, so a missing sdcc leaves out just
    // the C half.
    if (sdcc.empty()) GTEST_SKIP() << "sdcc not found (Debian: sdcc): the C example is not built";
    // The player is compiled first because the second command links its .rel while compiling the
    // example. Reserving IY keeps the compiler from using a register that the Spectrum's ROM
    // relies on in its interrupt routine.
    for (const char* arguments : {"-mz80 --reserve-regs-iy -c xm2tarv_player.c",
                                  "-mz80 --reserve-regs-iy --code-loc 0x8000 --data-loc 0xb000 --no-std-crt0 "
                                  "play_song.c xm2tarv_player.rel"}) {
        const test_files::process_result built = test_files::run_program(sdcc, folder, arguments);
        ASSERT_EQ(built.status, 0) << arguments << "\n" << built.out << built.err;
    }
    // Unlike the earlier C test this starts at #8000 without looking up a symbol, so the example's
    // entry must be the first code at that address.
    const player_harness::machine_run run =
        run_program_at_8000(memory_of_ihx(test_files::read_text(folder / "play_song.ihx")));
    ASSERT_TRUE(run.stopped);
    ASSERT_EQ(run.writes.size(), 2 * once);  // once through xm2tarv_play, once through xm2tarv_play_with
    player_songs::expect_levels({run.writes.begin(), run.writes.begin() + static_cast<long>(once)},
                                player_songs::model_ticks(song));
    // The second play is compared with the model from its first tick again, so anything left over
    // from the first play that changed the sound would show here.
    player_songs::expect_levels({run.writes.begin() + static_cast<long>(once), run.writes.end()},
                                player_songs::model_ticks(song));
}
