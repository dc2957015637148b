// xm2tarv-tap as a process: the converter's lines, then the tape or snapshot.
#include "engine/engine.h"
#include "tests/module_builder.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace xm_builder;
using test_files::folder_entries;
using test_files::read_text;

namespace {

module_spec tune() {
    module_spec song;
    song.channels = 2;
    song.orders = {0};
    song.patterns = {empty_pattern(12, 2)};  // a pattern-length warning and four dropped rows
    set_cell(song.patterns[0], 0, 0, note_cell(xm_note(4, 0)));
    set_cell(song.patterns[0], 1, 1, note_cell(xm_note(1, 0)));  // too low: a warning
    return song;
}

class tap_command_line : public test_files::scratch_folder {
protected:
    test_files::process_result tap(const std::string& arguments) {
        return test_files::run_program(XM2TARV_TAP_BINARY, folder, arguments);
    }
};

}  // namespace

TEST_F(tap_command_line, prints_the_converters_lines_then_writes_the_tape_or_snapshot) {
    test_files::write_bytes(folder / "tune.xm", build_module(tune()));
    const test_files::process_result converter = test_files::run_converter(folder, "tune.xm");
    ASSERT_EQ(converter.status, 0);
    ASSERT_NE(converter.out, "");
    std::filesystem::remove(folder / "tune.asm");

    const test_files::process_result result = tap("tune.xm");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, converter.out + "Tape written to tune.tap\n");
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"tune.tap", "tune.xm"}));
    const std::string tape = read_text(folder / "tune.tap");
    EXPECT_EQ(tape.substr(4, 10), "tune      ");  // the loader's name, from the module's

    // The extension of a second argument picks the kind, in any case.
    const test_files::process_result snapshot = tap("tune.xm Tune.SNA");
    EXPECT_EQ(snapshot.status, 0);
    EXPECT_EQ(snapshot.out, converter.out + "Snapshot written to Tune.SNA\n");
    EXPECT_EQ(read_text(folder / "Tune.SNA").size(), 27u + 49152u);
    EXPECT_EQ(tap("tune.xm other.Tap").status, 0);
    EXPECT_EQ(read_text(folder / "other.Tap"), tape);

    // Placed and looping: the tape the writer makes for those options.
    EXPECT_EQ(tap("--org '#c000' --loop tune.xm high.tap").status, 0);
    const std::vector<std::uint8_t> module = build_module(tune());
    const conversion converted = convert_module(make_module_image(module.data(), module.size()), message_sink{});
    program_options options;
    options.address = 0xC000;
    options.loop = true;
    const std::optional<machine_program> program = build_machine_program(assemble_song_data(converted.song), options);
    ASSERT_TRUE(program);
    const std::vector<std::uint8_t> expected = tape_file(*program, "tune");
    EXPECT_EQ(read_text(folder / "high.tap"), std::string(expected.begin(), expected.end()));

    const test_files::process_result usage = tap("");
    EXPECT_EQ(usage.status, 0);
    EXPECT_NE(usage.out.find("Usage: xm2tarv-tap [--org ADDRESS] [--loop] [--machine NAME] [--label NAME] filename.xm [out.tap|out.sna|out.z80|out.h|out.c]\n"), std::string::npos);
}

TEST_F(tap_command_line, writes_the_song_as_c_under_the_files_name_or_the_label) {
    const std::vector<std::uint8_t> module = build_module(tune());
    test_files::write_bytes(folder / "my tune.xm", module);
    const std::string converter = test_files::run_converter(folder, "'my tune.xm'").out;
    std::filesystem::remove(folder / "my tune.asm");
    const conversion converted = convert_module(make_module_image(module.data(), module.size()), message_sink{});
    const std::vector<std::uint8_t> data = assemble_song_data(converted.song);

    const test_files::process_result header = tap("'my tune.xm' tune.h");
    EXPECT_EQ(header.status, 0);
    EXPECT_EQ(header.out, converter + "Song for C written to tune.h\n");
    EXPECT_EQ(read_text(folder / "tune.h"), song_c_source(data, "my_tune", "my tune.xm"));
    // A .c in any case; --label names the song, wherever it stands.
    EXPECT_EQ(tap("'my tune.xm' --label title_1 Tune.C").status, 0);
    EXPECT_EQ(read_text(folder / "Tune.C"), song_c_source(data, "title_1", "my tune.xm"));
    EXPECT_NE(read_text(folder / "Tune.C").find("} title_1 = {"), std::string::npos);
}

TEST_F(tap_command_line, a_rejected_module_or_output_writes_nothing) {
    test_files::write_text(folder / "notes.xm", "Extended Module? no");
    module_spec still = tune();
    still.tempo = 0;  // tempo word 0: rows of no length
    test_files::write_bytes(folder / "still.xm", build_module(still));
    test_files::write_bytes(folder / "fine.xm", build_module(tune()));
    std::filesystem::create_directory(folder / "taken.tap");
    const std::string warnings = test_files::run_converter(folder, "fine.xm").out;
    const std::string still_warnings = test_files::run_converter(folder, "still.xm").out;
    std::filesystem::remove(folder / "fine.asm");
    std::filesystem::remove(folder / "still.asm");

    struct failing_case {
        const char* arguments;
        std::string out;
    };
    const failing_case cases[] = {
        {"notes.xm", "Error: Not XM module\n"},
        {"missing.xm", "Error: Can't open file missing.xm\n"},
        {"still.xm", still_warnings + "Error: Tempo or BPM gives the rows no length to play\n"},
        {"fine.xm taken.tap", warnings + "Error: Can't write file taken.tap\n"},
        {"fine.xm tune.wav", "Error: The output tune.wav must end in .tap, .sna, .z80, .h or .c\n"},
        {"fine.xm tune", "Error: The output tune must end in .tap, .sna, .z80, .h or .c\n"},
        {"fine.xm tune.hc", "Error: The output tune.hc must end in .tap, .sna, .z80, .h or .c\n"},
        {"still.xm still.h", still_warnings + "Error: Tempo or BPM gives the rows no length to play\n"},
        {"--label 9lives fine.xm tune.h",
         "Error: --label takes a C name (letters, digits and _, no digit first, no keyword), not 9lives\n"},
        {"--label int fine.xm tune.h", "Error: --label takes a C name (letters, digits and _, no digit first, no keyword), not int\n"},
        {"--org 16384 fine.xm", "Error: --org takes an address from #8000 to #FFFF, in uncontended memory\n"},
        {"--org '#1C000' fine.xm", "Error: --org takes an address from #8000 to #FFFF, in uncontended memory\n"},
        {"--org high fine.xm", "Error: --org takes an address from #8000 to #FFFF, in uncontended memory\n"},
        {"--org", "Error: --org needs a value\n"},
        {"--fast fine.xm", "Error: Unknown option --fast\n"},
        {"--machine ideal fine.xm", "Error: No Spectrum is ideal: --machine takes 48k, 128k, plus3 or pentagon\n"},
        {"--machine 128k fine.xm tune.sna", "Error: A .sna snapshot is a 48K's: write a .z80 for the 128k\n"},
    };
    for (const failing_case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const test_files::process_result result = tap(c.arguments);
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"fine.xm", "notes.xm", "still.xm", "taken.tap"}));
    }
}

TEST(song_c_name, is_the_files_name_made_a_c_name) {
    struct name_case {
        const char* path;
        const char* name;
    };
    for (const name_case& c : {name_case{"songs/title.xm", "title"}, name_case{"C:\\music\\Boss Fight.XM", "Boss_Fight"},
                               name_case{"9 lives.xm", "song_9_lives"}, name_case{"a-b.c.xm", "a_b_c"},
                               name_case{"int.xm", "int_song"}, name_case{"\xce\xb1.xm", "__"},
                               name_case{"", "song_"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c_name_for(c.path), c.name);
        EXPECT_TRUE(is_c_name(c.name));
    }
    for (const char* bad : {"", "9x", "a b", "while", "_Bool", "x-y"}) EXPECT_FALSE(is_c_name(bad)) << bad;
}
