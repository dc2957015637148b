// xm2tarv-tap --menu as a process: each module's lines after its name, the
// disk the layout makes of them, and the faults that leave no file.
#include "engine/disk.h"
#include "tests/disk_songs.h"
#include "builder/module_builder.h"
#include "preview/preview.h"
#include "machine_files/machine_file_reader.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace xm_builder;
using test_files::folder_entries;
using test_files::read_text;

namespace {

// A short song whose second channel's note is too low: a warning each.
std::vector<std::uint8_t> tune_module(int semitone, const std::string& name = "") {
    module_spec song;
    song.channels = 2;
    song.orders = {0};
    song.patterns = {empty_pattern(16, 2)};
    // The semitone sets the first channel's opening note, so tune_module(0) and tune_module(7)
    // give different song data while the second channel, and the warning it causes, stays the
    // same.
    set_cell(song.patterns[0], 0, 0, note_cell(xm_note(4, semitone)));
    set_cell(song.patterns[0], 1, 1, note_cell(xm_note(1, 0)));
    std::vector<std::uint8_t> module = build_module(song);
    // The song's name: 20 bytes, padded with zeros.
    std::fill(module.begin() + 17, module.begin() + 37, std::uint8_t{0});
    // At most 20 bytes are copied, so a longer name is cut and cannot run past the field. A
    // shorter one keeps the zeros behind it, and the default empty name leaves the field all
    // zeros, the case in which the disk falls back to the file's name.
    std::memcpy(module.data() + 17, name.data(), std::min<std::size_t>(name.size(), 20));
    return module;
}

// The disk's song as the program makes it of a module: its data, its name or title, its length on the 48K.
disk_song song_for(const std::vector<std::uint8_t>& module, const std::string& title) {
    const module_image image = make_module_image(module.data(), module.size());
    const conversion converted = convert_module(image, message_sink{});
    // EXPECT because gtest's ASSERT macros need a function returning void; after a failed
    // conversion the lines below still run.
    EXPECT_FALSE(converted.error);
    disk_song song;
    song.data = assemble_song_data(converted.song);
    song.title = title;
    song.length = song_length_text(plan_preview(converted.song, longest_preview_samples, default_machine()).summary);
    return song;
}

// Puts "name: " before each line: "x\ny\n" under the name a becomes "a: x\na: y\n", and empty text
// stays empty. The last line must end in a newline too, as the loop steps on from the newline it
// finds; without one, end + 1 wraps round to 0 and the loop starts over.
std::string prefixed(const std::string& name, const std::string& lines) {
    std::string out;
    std::size_t at = 0;
    while (at < lines.size()) {
        const std::size_t end = lines.find('\n', at);
        out += name + ": " + lines.substr(at, end - at + 1);
        at = end + 1;
    }
    return out;
}

class disk_command_line : public test_files::scratch_folder {
protected:
    // The arguments are one command-line string, so a title with a space needs its own quotes.
    // File names in it are relative to the scratch folder.
    test_files::process_result tap(const std::string& arguments) {
        return test_files::run_program(XM2TARV_TAP_BINARY, folder, arguments);
    }
};

}  // namespace

// The expected disk is built in-process by build_disk from the same modules and compared byte for
// byte with the file the program wrote, so a difference may come from the command line's handling
// as well as from the layout.
TEST_F(disk_command_line, converts_each_module_after_its_name_and_writes_the_disk) {
    const std::vector<std::uint8_t> first = tune_module(0, "First of two");
    const std::vector<std::uint8_t> second = tune_module(7);
    test_files::write_bytes(folder / "one.xm", first);
    test_files::write_bytes(folder / "two.xm", second);
    // The plain converter's output is the reference for the warnings. One text serves for both
    // modules, since the note that is too low is the same in each.
    const std::string warnings = test_files::run_converter(folder, "one.xm").out;
    std::filesystem::remove(folder / "one.asm");
    // With no warnings the prefixed text would be empty, and the comparison below would not show
    // that lines follow their module's name.
    ASSERT_NE(warnings, "");

    const test_files::process_result result = tap("--menu one.xm two.xm --title 'Two tunes' album.tap");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, prefixed("one.xm", warnings) + prefixed("two.xm", warnings) +
                              "Disk of 2 songs written to album.tap: 1 and 2 above the player\n");
    // The XM song's name, else the file's; the length as the preview gives it.
    disk_options options;
    options.title = "Two tunes";
    const disk_build built = build_disk({song_for(first, "First of two"), song_for(second, "two")}, options);
    ASSERT_TRUE(built.program);
    const std::vector<std::uint8_t> tape = disk_tape_file(*built.program);
    EXPECT_EQ(read_text(folder / "album.tap"), std::string(tape.begin(), tape.end()));
    EXPECT_EQ(built.program->texts[1].text.substr(0, 14), "1 First of two");
    EXPECT_EQ(built.program->texts[2].text.substr(0, 5), "2 two");
    const test_files::process_result preview =
        test_files::run_program(XM2TARV_PREVIEW_BINARY, folder, "--machine 48k two.xm two.wav");
    std::filesystem::remove(folder / "two.wav");
    const std::size_t length_at = preview.out.find("Length: ");
    ASSERT_NE(length_at, std::string::npos);
    // "Length: " is 8 characters long, and the 6 after it are the length. The menu line is taken
    // from column 25 to its end, so it must stop right after those 6.
    EXPECT_EQ(built.program->texts[2].text.substr(25), preview.out.substr(length_at + 8, 6));

    // The tape: a loader, then the main block in two parts, the zeros from
    // the menu's data to the player left out, each part with its header.
    const disk_program& disk = *built.program;
    const std::optional<std::vector<machine_files::tape_block>> blocks = machine_files::read_tape_blocks(tape);
    ASSERT_TRUE(blocks);
    // Three pairs of header and data: blocks 0 and 1 are the loader, 2 and 3 the part below the
    // gap, 4 and 5 the part from gap_to on.
    ASSERT_EQ(blocks->size(), 6u);
    // A tape header keeps the name in bytes 1 to 10, padded with spaces, hence the one space after
    // the nine characters of the title.
    EXPECT_EQ(std::string((*blocks)[0].data.begin() + 1, (*blocks)[0].data.begin() + 11), "Two tunes ");
    EXPECT_EQ(disk.gap_to, 0x8000);
    EXPECT_GT(disk.gap_to - disk.gap_from, 900);
    // Starting from zeros stands in for the gap the tape leaves out: if a byte in the gap were not
    // zero in the main block, the comparison after the loop would fail.
    std::vector<std::uint8_t> loaded(disk.main.bytes.size(), 0);
    for (const std::size_t header : {std::size_t{2}, std::size_t{4}}) {
        const std::vector<std::uint8_t>& fields = (*blocks)[header].data;
        ASSERT_EQ(fields.size(), 17u);
        EXPECT_EQ(fields[0], 3) << "code";
        // Length and start are stored low byte first: 0x00 then 0x80 reads as 0x8000.
        const unsigned length = static_cast<unsigned>(fields[11] | fields[12] << 8);
        const unsigned start = static_cast<unsigned>(fields[13] | fields[14] << 8);
        EXPECT_EQ(start, header == 2 ? disk_start() : disk.gap_to);
        const std::vector<std::uint8_t>& data = (*blocks)[header + 1].data;
        ASSERT_EQ(data.size(), length);
        std::copy(data.begin(), data.end(), loaded.begin() + (start - disk_start()));
    }
    EXPECT_EQ(loaded, disk.main.bytes) << "the parts and the zeros between make the main block";
    EXPECT_EQ((*blocks)[3].data.size(), disk.gap_from - disk_start());

    // The same as a snapshot, and as a 128K's .z80; the disk's name from the output's without --title.
    EXPECT_EQ(tap("--menu one.xm two.xm album.sna").status, 0);
    options.title = "album";
    const disk_build untitled = build_disk({song_for(first, "First of two"), song_for(second, "two")}, options);
    const std::vector<std::uint8_t> sna = disk_snapshot_file(*untitled.program);
    EXPECT_EQ(read_text(folder / "album.sna"), std::string(sna.begin(), sna.end()));
    EXPECT_EQ(tap("--menu --machine 128k one.xm two.xm --loop album.z80").status, 0);
    // The 30-byte header and its 2-byte length word, 54 bytes of extra header, then all eight 16K
    // banks uncompressed, each after a 3-byte page header: 131182 bytes.
    EXPECT_EQ(read_text(folder / "album.z80").size(), 32u + 54u + 8u * (3u + 16384u));
}

TEST_F(disk_command_line, a_module_that_fails_or_songs_that_do_not_fit_leave_no_disk) {
    test_files::write_bytes(folder / "fine.xm", tune_module(0));
    test_files::write_text(folder / "notes.xm", "Extended Module? no");
    for (int i = 0; i < 3; ++i) test_files::write_bytes(folder / ("long" + std::to_string(i) + ".xm"), disk_long_module(i));
    const std::string warnings = test_files::run_converter(folder, "fine.xm").out;
    std::filesystem::remove(folder / "fine.asm");
    // Listed once the inputs are written and fine.asm is gone, so that every failing run below
    // must leave exactly these files.
    const std::vector<std::string> entries = folder_entries(folder);

    // The same module 36 times, one over the limit: the count goes by arguments, not by distinct
    // files. The expected output has no warnings from fine.xm, so the limit must be reported
    // before any module's lines.
    std::string many = "--menu";
    for (int i = 0; i < 36; ++i) many += " fine.xm";
    struct failing_case {
        std::string arguments;
        std::string out;
    };
    // A module that fails does not stop the ones after it: missing.xm is still tried after
    // notes.xm, and the last error names both. In the case that does not fit, fine.xm is still
    // counted as fitting although it comes after long2.xm.
    const failing_case cases[] = {
        {"--menu fine.xm notes.xm missing.xm album.tap",
         prefixed("fine.xm", warnings) + "notes.xm: Error: Not XM module\nmissing.xm: Error: Can't open file missing.xm\n"
                                         "Error: No disk written, as notes.xm, missing.xm did not convert\n"},
        {"--menu long0.xm long1.xm long2.xm fine.xm album.tap",
         prefixed("fine.xm", warnings) + "Error: The songs are 1993 bytes over the 37159 the 48K leaves them: long0.xm, "
                                         "long1.xm and fine.xm fit, long2.xm does not\n"},
        {many + " album.tap", "Error: A disk holds at most 35 songs, not 36\n"},
        {"--menu fine.xm", "Error: --menu takes the modules, then the disk's .tap, .sna or .z80\n"},
        {"--menu fine.xm album.asm", "Error: The disk album.asm must end in .tap, .sna or .z80\n"},
        {"--menu --org 0x9000 fine.xm album.tap", "Error: --menu lays the disk out itself: it takes no --org or --label\n"},
        {"--menu --machine 128k fine.xm album.sna", "Error: A .sna snapshot is a 48K's: write a .z80 for the 128k\n"},
        {"--title Album fine.xm album.tap", "Error: --title names a disk: give it with --menu\n"},
        {"--menu fine.xm fine.xm", "Error: The disk fine.xm must end in .tap, .sna or .z80\n"},
    };
    for (const failing_case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const test_files::process_result result = tap(c.arguments);
        // A process's exit status keeps the low eight bits, so an exit value of -1 is seen as 255.
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(folder_entries(folder), entries);
    }
    // A song that fits only below the player, where the ULA slows the 48K, is said to.
    test_files::write_bytes(folder / "middle.xm", disk_long_module(5, 80));
    // Run after the loop, because middle.xm and the disk written here would no longer match the
    // list of entries the failing cases are held to.
    const test_files::process_result slowed = tap("--menu long0.xm long1.xm middle.xm slowed.tap");
    EXPECT_EQ(slowed.status, 0);
    EXPECT_EQ(slowed.out, "Warning: middle.xm lies in contended memory on the 48k (#6517): its rows may start a few "
                          "T-states late\nDisk of 3 songs written to slowed.tap: 1 and 2 above the player, 3 below it\n");
    // On the 128K the long songs lie in banks: every bank the disk fills is in the .z80.
    const test_files::process_result banked = tap("--menu --machine 128k long0.xm long1.xm long2.xm fine.xm album.z80");
    EXPECT_EQ(banked.status, 0);
    // These are the four modules that were 1993 bytes too many for the 48K. The numbers follow the
    // command line, not the memory: song 4 shares the space above the player with song 1.
    EXPECT_EQ(banked.out, prefixed("fine.xm", warnings) + "Disk of 4 songs written to album.z80: 1 above the "
                                                      "player, 2 in RAM bank 0, 3 in RAM bank 4, 4 above the player\n");
}

TEST_F(disk_command_line, with_the_joystick_the_menu_shows_each_length_as_the_preview_with_the_joystick_gives_it) {
    // 6400 rows of 10 ms: the joystick's 60 T-states a row start come to a tenth of a second.
    module_spec song;
    song.channels = 2;
    song.tempo = 1;
    song.bpm = 255;
    song.patterns = {empty_pattern(64, 2)};
    // 100 positions of 64 rows make the 6400 rows. At 60 T-states each that is 384000 T-states,
    // about 0.11 s at the 48K's 3.5 MHz, enough to change a length shown in tenths.
    song.orders.assign(100, 0);
    set_cell(song.patterns[0], 0, 0, note_cell(xm_note(4, 0)));
    test_files::write_bytes(folder / "fast.xm", build_module(song));
    test_files::write_bytes(folder / "two.xm", tune_module(7));
    // Returns the text between "Length: " and the next space. When there is no length, the EXPECT
    // has already failed the test and the result is empty, which keeps substr from being called
    // with a bad position.
    const auto preview_length = [this](const std::string& options) {
        const std::string out = test_files::run_program(XM2TARV_PREVIEW_BINARY, folder, options + " fast.xm fast.wav").out;
        std::filesystem::remove(folder / "fast.wav");
        const std::size_t at = out.find("Length: ");
        EXPECT_NE(at, std::string::npos) << out;
        return at == std::string::npos ? std::string() : out.substr(at + 8, out.find(' ', at + 8) - at - 8);
    };
    const std::string plain = preview_length("--machine 48k"), joystick = preview_length("--machine 48k --joystick");
    // If the two lengths were equal, the searches below would ask for the same text to be both
    // present and absent.
    ASSERT_NE(plain, joystick) << "the fixture's rows too few for the joystick's time to show";
    for (const bool with_joystick : {false, true}) {
        SCOPED_TRACE(with_joystick ? "--joystick" : "keys only");
        ASSERT_EQ(tap(std::string("--menu ") + (with_joystick ? "--joystick " : "") + "fast.xm two.xm disk.sna").status, 0);
        // A .sna holds the memory uncompressed, so the menu's length can be searched for as plain
        // text without knowing its address.
        const std::string memory = read_text(folder / "disk.sna");
        EXPECT_NE(memory.find(with_joystick ? joystick : plain), std::string::npos);
        // The other length must be absent as well, which catches a menu that ignores --joystick or
        // applies its time without it.
        EXPECT_EQ(memory.find(with_joystick ? plain : joystick), std::string::npos);
    }
}
