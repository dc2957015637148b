// xm2tarv-tap as a process: the converter's lines, then the tape or snapshot.
#include "engine/engine.h"
#include "builder/module_builder.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace xm_builder;
using test_files::folder_entries;
using test_files::read_text;

namespace {

// Builds the module that all the tests here start from. Its flaws are wanted: they make the
// converter print warnings, so comparing the program's output with the converter's has real lines
// to match.
module_spec tune() {
    module_spec song;
    song.channels = 2;
    song.orders = {0};
    song.patterns = {empty_pattern(12, 2)};  // a pattern-length warning and four dropped rows
    set_cell(song.patterns[0], 0, 0, note_cell(xm_note(4, 0)));
    set_cell(song.patterns[0], 1, 1, note_cell(xm_note(1, 0)));  // too low: a warning
    return song;
}

// Gives each test its own scratch folder and runs the program from inside it, so the arguments can
// use bare file names and the messages repeat them without a path.
class tap_command_line : public test_files::scratch_folder {
protected:
    // The arguments reach the shell as written, so a test quotes them itself. A word that begins
    // with # needs quotes, as in '#c000', or the shell takes the rest of the line for a comment;
    // in --org=#c000 the # stands inside a word and needs none.
    test_files::process_result tap(const std::string& arguments) {
        return test_files::run_program(XM2TARV_TAP_BINARY, folder, arguments);
    }
};

}  // namespace

// Checks against two references: the printed lines against a run of the converter on the same
// module, and the files for chosen options against bytes built in this process with the engine's
// own functions.
TEST_F(tap_command_line, prints_the_converters_lines_then_writes_the_tape_or_snapshot) {
    test_files::write_bytes(folder / "tune.xm", build_module(tune()));
    const test_files::process_result converter = test_files::run_converter(folder, "tune.xm");
    ASSERT_EQ(converter.status, 0);
    // Without any converter lines, the comparisons below could not show that the program repeats
    // them.
    ASSERT_NE(converter.out, "");
    // The converter leaves its source beside the module. It has to go before the program runs, so
    // that the folder's listing shows just what the program wrote.
    std::filesystem::remove(folder / "tune.asm");

    const test_files::process_result result = tap("tune.xm");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, converter.out + "Tape written to tune.tap\n");
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"tune.tap", "tune.xm"}));
    const std::string tape = read_text(folder / "tune.tap");
    // In a .tap file two bytes of block length, a flag byte and a type byte come before the
    // header's name, hence offset 4. The name fills ten characters: the four of "tune" and six
    // spaces.
    EXPECT_EQ(tape.substr(4, 10), "tune      ");  // the loader's name, from the module's

    // The extension of a second argument picks the kind, in any case.
    const test_files::process_result snapshot = tap("tune.xm Tune.SNA");
    EXPECT_EQ(snapshot.status, 0);
    EXPECT_EQ(snapshot.out, converter.out + "Snapshot written to Tune.SNA\n");
    // A 48K .sna is a 27-byte header and then the whole RAM, 48 * 1024 = 49152 bytes, whatever the
    // song's length: 49179 bytes in all.
    EXPECT_EQ(read_text(folder / "Tune.SNA").size(), 27u + 49152u);
    EXPECT_EQ(tap("tune.xm other.Tap").status, 0);
    // The same bytes under another output name: the name inside the tape follows the module's
    // file, not the output's.
    EXPECT_EQ(read_text(folder / "other.Tap"), tape);

    // Placed and looping: the tape the writer makes for those options.
    EXPECT_EQ(tap("--org '#c000' --loop tune.xm high.tap").status, 0);
    // Repeats the program's work in this process: convert the module, assemble the song's data,
    // build the machine program for the options, wrap it as a tape. The options must mirror the
    // command line above, address and loop alike.
    const std::vector<std::uint8_t> module = build_module(tune());
    const conversion converted = convert_module(make_module_image(module.data(), module.size()), message_sink{});
    program_options options;
    options.address = 0xC000;
    options.loop = true;
    const std::optional<machine_program> program = build_machine_program(assemble_song_data(converted.song), options);
    ASSERT_TRUE(program);
    const std::vector<std::uint8_t> expected = tape_file(*program, "tune");
    EXPECT_EQ(read_text(folder / "high.tap"), std::string(expected.begin(), expected.end()));
    // With the joystick: the call through play_with_stops, its 8 bytes more before the song.
    EXPECT_EQ(tap("--joystick --loop tune.xm stick.tap").status, 0);
    // The options carry over from the tape before, so loop is still true, as the command's --loop
    // asks. The address must return to the default, since this command gives no --org.
    options.address = player_default_address;
    options.call = player_call::joystick;
    const std::optional<machine_program> stick = build_machine_program(assemble_song_data(converted.song), options);
    ASSERT_TRUE(stick);
    EXPECT_EQ(stick->bytes.size(), program_size_for(assemble_song_data(converted.song).size()) + 8);
    const std::vector<std::uint8_t> stick_tape = tape_file(*stick, "tune");
    EXPECT_EQ(read_text(folder / "stick.tap"), std::string(stick_tape.begin(), stick_tape.end()));
    // A .z80 names the Kempston joystick (byte 29's bits 6 and 7), for an
    // emulator to fit one (Fuse takes away any the snapshot does not name).
    EXPECT_EQ(tap("--joystick --machine 128k tune.xm stick.z80").status, 0);
    EXPECT_EQ(tap("--machine 128k tune.xm plain.z80").status, 0);
    // The mask keeps the two joystick bits and drops the rest of the byte, so other settings there
    // cannot upset the test. It also clears the high bits that a negative char gains when it
    // widens to int.
    EXPECT_EQ(read_text(folder / "stick.z80")[29] & 0xC0, 0x40);
    EXPECT_EQ(read_text(folder / "plain.z80")[29] & 0xC0, 0x00);

    // A call without arguments asks for help and is no failure: it exits with 0, where a refused
    // command exits with 255.
    const test_files::process_result usage = tap("");
    EXPECT_EQ(usage.status, 0);
    EXPECT_NE(usage.out.find("Usage: xm2tarv-tap [--org ADDRESS] [--loop] [--joystick] [--machine NAME] [--label NAME] [--menu] [--title TEXT] "
                             "filename.xm "
                             "[out.tap|out.sna|out.z80|out.asm|out.bin|out.c|out.h]\n"),
              std::string::npos);
}

// Runs each refused command in one shared folder and checks its status, its exact output and that
// the folder's entries are unchanged.
TEST_F(tap_command_line, a_rejected_module_or_output_writes_nothing) {
    test_files::write_text(folder / "notes.xm", "Extended Module? no");
    module_spec still = tune();
    still.tempo = 0;  // tempo word 0: rows of no length
    test_files::write_bytes(folder / "still.xm", build_module(still));
    test_files::write_bytes(folder / "fine.xm", build_module(tune()));
    // A folder under the output's name makes the write fail whatever rights the user has, which a
    // read-only file would not do for root.
    std::filesystem::create_directory(folder / "taken.tap");
    // Taken before the cases run, because each converter run also leaves a source file, and the
    // cases expect exactly the four entries set up here.
    const std::string warnings = test_files::run_converter(folder, "fine.xm").out;
    const std::string still_warnings = test_files::run_converter(folder, "still.xm").out;
    std::filesystem::remove(folder / "fine.asm");
    std::filesystem::remove(folder / "still.asm");

    // One command line, as the shell sees it, and the whole standard output it must give.
    struct failing_case {
        const char* arguments;
        std::string out;
    };
    // Cases that start with the warnings fail after the conversion; the others stop before any
    // converter line is printed. The limit for the 23-byte song is 65536 - 23 = 65513, or #FFE9:
    // placed there, its last byte lies at #FFFF.
    const failing_case cases[] = {
        {"notes.xm", "Error: Not XM module\n"},
        {"missing.xm", "Error: Can't open file missing.xm\n"},
        {"still.xm", still_warnings + "Error: Tempo or BPM gives the rows no length to play\n"},
        {"fine.xm taken.tap", warnings + "Error: Can't write file taken.tap\n"},
        {"fine.xm tune.wav", "Error: The output tune.wav must end in .tap, .sna, .z80, .asm, .bin, .c or .h\n"},
        {"fine.xm tune", "Error: The output tune must end in .tap, .sna, .z80, .asm, .bin, .c or .h\n"},
        {"--label tune fine.xm", "Error: --label names the song in a .asm or .h source\n"},
        {"--label 2nd fine.xm tune.asm", "Error: --label takes a name of letters, digits and _, not starting with a digit\n"},
        {"--label tune-1 fine.xm tune.asm", "Error: --label takes a name of letters, digits and _, not starting with a digit\n"},
        {"fine.xm tune.bin", "Error: A song's .bin needs --org ADDRESS, where it will lie\n"},
        {"--org '#ffff' fine.xm tune.bin", warnings + "Error: This song needs 23 bytes: --org takes at most #FFE9 for it\n"},
        {"--org 16384 fine.xm", "Error: --org takes an address from #8000 to #FFFF, in uncontended memory\n"},
        {"--org '#1C000' fine.xm", "Error: --org takes an address from #8000 to #FFFF, in uncontended memory\n"},
        {"--org high fine.xm", "Error: --org takes an address from #8000 to #FFFF, in uncontended memory\n"},
        {"--org 0x10000 fine.xm tune.bin", "Error: --org takes an address from 0 to #FFFF for a song's .bin\n"},
        {"--org", "Error: --org needs a value\n"},
        {"--fast fine.xm", "Error: Unknown option --fast\n"},
        {"--machine ideal fine.xm", "Error: No Spectrum is ideal: --machine takes 48k, 128k, plus3 or pentagon\n"},
        {"--machine 128k fine.xm tune.sna", "Error: A .sna snapshot is a 48K's: write a .z80 for the 128k\n"},
        {"--joystick fine.xm tune.asm", "Error: --joystick goes with the player's tapes and snapshots (.tap, .sna or "
                                        ".z80): tune.asm leaves the call to your program\n"},
        {"--joystick --org 0xc000 fine.xm tune.c", "Error: --joystick goes with the player's tapes and snapshots (.tap, "
                                                   ".sna or .z80): tune.c leaves the call to your program\n"},
    };
    for (const failing_case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const test_files::process_result result = tap(c.arguments);
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.out, c.out);
        // Nothing is cleaned up between cases, so a file left by one of them fails this check for
        // it and for those that follow.
        EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"fine.xm", "notes.xm", "still.xm", "taken.tap"}));
    }
}

// Takes the converter's source as the reference for the .asm outputs. For the .bin it checks just
// the length, and for the C outputs just the declarations that a C program would refer to.
TEST_F(tap_command_line, writes_the_song_alone_as_its_source_or_its_bytes) {
    test_files::write_bytes(folder / "tune.xm", build_module(tune()));
    const test_files::process_result converter = test_files::run_converter(folder, "tune.xm");
    ASSERT_EQ(converter.status, 0);
    const std::string source = read_text(folder / "tune.asm");

    // Without a label: the converter's source, under another name; an
    // --org of any 16 bits left aside.
    for (const char* arguments : {"tune.xm copy.ASM", "--org 0 tune.xm copy.ASM", "--org 0xffff tune.xm copy.ASM"}) {
        SCOPED_TRACE(arguments);
        const test_files::process_result copy = tap(arguments);
        EXPECT_EQ(copy.status, 0);
        EXPECT_EQ(copy.out, converter.out + "Source written to copy.ASM\n");
        EXPECT_EQ(read_text(folder / "copy.ASM"), source);
    }

    // Under a label: every line the same but the two labels' own.
    const test_files::process_result labelled = tap("--label title_2 tune.xm title.asm");
    EXPECT_EQ(labelled.status, 0);
    EXPECT_EQ(labelled.out, converter.out + "Source written to title.asm\n");
    // The expected text is the converter's source with three edits: the name at its very start,
    // the reference to the blocks and the blocks' own label. Each search runs on the text as
    // already edited, since the new names differ in length. A phrase that is not found makes
    // replace throw, which fails the test.
    std::string expected = source;
    expected.replace(0, std::string("module").size(), "title_2");
    expected.replace(expected.find("\tdw .p-8"), std::string("\tdw .p-8").size(), "\tdw title_2_blocks-8");
    // The line breaks on both sides pick out the line that holds the label alone.
    expected.replace(expected.find("\n.p\n"), std::string("\n.p\n").size(), "\ntitle_2_blocks\n");
    EXPECT_EQ(read_text(folder / "title.asm"), expected);

    // As bytes for an address: as long as the song's data.
    const test_files::process_result bytes = tap("tune.xm --org=#c000 tune.bin");
    EXPECT_EQ(bytes.status, 0);
    EXPECT_EQ(bytes.out, converter.out + "Song written to tune.bin\n");
    const std::vector<std::uint8_t> module = build_module(tune());
    const conversion converted = convert_module(make_module_image(module.data(), module.size()), message_sink{});
    EXPECT_EQ(read_text(folder / "tune.bin").size(), assemble_song_data(converted.song).size());

    // For a C program: the player placed at --org, and the song under its label.
    const test_files::process_result player = tap("--org 0xc000 tune.xm player.c");
    EXPECT_EQ(player.status, 0);
    EXPECT_EQ(player.out, converter.out + "Player written to player.c\n");
    // The phrase stops at the bracket, so the array's size can change without touching this test.
    EXPECT_NE(read_text(folder / "player.c").find("__at(0xc000) const unsigned char xm2tarv_player["), std::string::npos);
    const test_files::process_result song = tap("--label tune tune.xm tune.h");
    EXPECT_EQ(song.status, 0);
    EXPECT_EQ(song.out, converter.out + "Source written to tune.h\n");
    EXPECT_NE(read_text(folder / "tune.h").find("} tune = {\n    0x"), std::string::npos);
}

// --org as each output reads it: decimal or #, $ or 0x hex of up to six
// digits, from the kind's lowest address to #FFFF; else the kind's own line.
TEST_F(tap_command_line, each_output_takes_its_org_addresses_and_refuses_the_rest_with_its_line) {
    test_files::write_bytes(folder / "fine.xm", build_module(tune()));
    const std::string warnings = test_files::run_converter(folder, "fine.xm").out;
    std::filesystem::remove(folder / "fine.asm");
    const std::vector<std::uint8_t> module = build_module(tune());
    // Assembled once, for no address yet; the cases below place it or build a program around it,
    // each at its own address.
    const std::vector<std::uint8_t> song_data =
        assemble_song_data(convert_module(make_module_image(module.data(), module.size()), message_sink{}).song);
    const std::string uncontended = "Error: --org takes an address from #8000 to #FFFF, in uncontended memory\n";
    const std::string song_bytes = "Error: --org takes an address from 0 to #FFFF for a song's .bin\n";
    // An empty error marks an address that is taken; otherwise error is the program's whole
    // output. The shell strips the quotes: they keep # from starting a comment and $ from
    // expanding, and '' passes an empty value.
    struct org_case {
        const char* org;     // as the shell is given it
        const char* output;
        unsigned address;    // where it lies when taken
        std::string error;   // else
    };
    // The cases sit on the limits: 0x7FFF and 0x8000 about the lowest address for a tape, 0x10000
    // just past the highest, #FFE9 the last place where the 23-byte song fits. For the .asm and .h
    // rows the address is not compared.
    const org_case cases[] = {
        {"'#8000'", "out.tap", 0x8000, ""},  {"32768", "out.tap", 0x8000, ""},
        {"'$c0De'", "out.tap", 0xC0DE, ""},  {"0X9000", "out.tap", 0x9000, ""},
        {"0x7FFF", "out.tap", 0, uncontended}, {"0x10000", "out.tap", 0, uncontended},
        {"0032768", "out.tap", 0, uncontended},  // seven digits
        {"''", "out.tap", 0, uncontended},     {"'#'", "out.tap", 0, uncontended},
        {"0x", "out.tap", 0, uncontended},     {"-1", "out.tap", 0, uncontended},
        {"16384", "out.sna", 0, uncontended},  {"0xc000", "out.z80", 0xC000, ""},
        {"'#7fff'", "out.c", 0, uncontended},  {"'#C000'", "out.c", 0xC000, ""},
        {"0", "out.bin", 0, ""},               {"'#FFE9'", "out.bin", 0xFFE9, ""},
        {"65536", "out.bin", 0, song_bytes},   {"high", "out.bin", 0, song_bytes},
        {"0", "out.asm", 0, ""},               {"high", "out.asm", 0, uncontended},
        {"0x10000", "out.h", 0, uncontended},
    };
    for (const org_case& c : cases) {
        SCOPED_TRACE(std::string(c.org) + " " + c.output);
        const test_files::process_result result = tap(std::string("--org ") + c.org + " fine.xm " + c.output);
        if (!c.error.empty()) {
            EXPECT_EQ(result.status, 255);
            // The error stands alone, without the converter's warnings: a bad address is refused
            // before the conversion prints.
            EXPECT_EQ(result.out, c.error);
            EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"fine.xm"});
            continue;
        }
        EXPECT_EQ(result.status, 0) << result.out;
        const std::string written = read_text(folder / c.output);
        // Each output is removed once read, because a refused case later in the list expects the
        // module alone in the folder.
        std::filesystem::remove(folder / c.output);
        std::vector<std::uint8_t> expected;
        if (std::string(c.output) == "out.tap") {
            program_options options;
            options.address = static_cast<std::uint16_t>(c.address);
            const std::optional<machine_program> program = build_machine_program(song_data, options);
            ASSERT_TRUE(program);
            expected = tape_file(*program, "fine");
        } else if (std::string(c.output) == "out.bin") {
            expected = place_song_data(song_data, static_cast<std::uint16_t>(c.address));
        } else {
            continue;  // its bytes at an address: placement_tests
        }
        EXPECT_EQ(written, std::string(expected.begin(), expected.end()));
    }
}

// The outputs' table as the page and its tests read it (fact_tables outputs):
// a header, then a row per kind in the usage line's order, each saying what
// the program does with it: its "written to" word, --loop for a machine
// file, --org needed (its refusal line) and from which address, --label.
TEST_F(tap_command_line, the_outputs_table_as_text_says_what_the_program_takes_for_each_kind) {
    test_files::write_bytes(folder / "fine.xm", build_module(tune()));
    const std::string warnings = test_files::run_converter(folder, "fine.xm").out;
    std::filesystem::remove(folder / "fine.asm");
    // The table itself drives the checks: each row's fields say what the program should do for
    // that extension, and the program is then run to see whether it does.
    std::istringstream text(tap_output_table_tsv());
    std::string line;
    std::getline(text, line);
    EXPECT_EQ(line, "extension\twritten\tholds\tmachine_file\tneeds_org\ttakes_label\tlowest_org\trefusal");
    std::string usage_names;
    while (std::getline(text, line)) {
        std::vector<std::string> fields;
        std::istringstream row(line);
        for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
        // getline yields no field after a final tab, so a row with an empty refusal gives seven.
        // The eighth is added here, to let the count below hold for both sorts of row.
        if (line.back() == '\t') fields.emplace_back();
        ASSERT_EQ(fields.size(), 8u) << line;
        const std::string output = "out." + fields[0];
        SCOPED_TRACE(output);
        usage_names += (usage_names.empty() ? "" : "|") + output;
        const bool machine_file = fields[3] == "1", needs_org = fields[4] == "1", takes_label = fields[5] == "1";
        const std::string lowest = fields[6], refusal = fields[7];
        // The lowest address itself is tried where it is above 0, which tests that the limit is
        // included; a kind that starts at 0 is tried at 49152, or #C000.
        const std::string org = "--org " + (lowest == "0" ? std::string("49152") : lowest) + " ";

        const test_files::process_result without_org = tap("fine.xm " + output);
        EXPECT_EQ(without_org.status, needs_org ? 255 : 0);
        if (needs_org) {
            // The refusal field has two uses. For a kind that needs --org it is the line printed
            // when the option is missing; for another kind it is the machine's refusal, tested
            // further down.
            EXPECT_EQ(without_org.out, refusal + "\n");
        }
        std::filesystem::remove(folder / output);
        const test_files::process_result plain = tap(org + "fine.xm " + output);
        ASSERT_EQ(plain.status, 0) << plain.out;
        EXPECT_EQ(plain.out, warnings + fields[1] + " written to " + output + "\n");
        const std::string bytes = read_text(folder / output);
        if (lowest != "0") {
            // One below the limit must be refused: a lowest address of 32768 is tried with 32767.
            EXPECT_EQ(tap("--org " + std::to_string(std::stoul(lowest) - 1) + " fine.xm " + output).status, 255);
        }
        EXPECT_EQ(tap("--loop " + org + "fine.xm " + output).status, 0);
        // The same output is written again with --loop and compared with the bytes kept from the
        // plain run. Other kinds accept the option too, but their bytes must stay the same.
        EXPECT_EQ(read_text(folder / output) != bytes, machine_file) << "--loop changes a machine file only";
        const test_files::process_result labelled = tap("--label tune " + org + "fine.xm " + output);
        EXPECT_EQ(labelled.status, takes_label ? 0 : 255) << labelled.out;
        if (!refusal.empty() && !needs_org) {
            // The .sna's, for a machine that is not the 48K.
            const std::size_t name_at = refusal.find("%s");
            // The table holds the line with a %s where the machine's name goes; the two characters
            // are replaced by the name given to --machine.
            ASSERT_NE(name_at, std::string::npos);
            std::string expected = refusal;
            expected.replace(name_at, 2, "128k");
            EXPECT_EQ(tap("--machine 128k fine.xm " + output).out, expected + "\n");
        }
        std::filesystem::remove(folder / output);
    }
    // The names joined from the rows must fill the usage line's brackets exactly, so a kind
    // missing, added or out of order on either side fails here.
    EXPECT_NE(tap("").out.find("filename.xm [" + usage_names + "]\n"), std::string::npos);
}
