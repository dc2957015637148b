// The options of xm2tarv-preview and xm2tarv-tap: read wherever they stand
// among the names, refused before any work, and never taken for a file.
#include "app/console.h"
#include "builder/module_builder.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace xm_builder;
using test_files::folder_entries;
using test_files::quoted;
using test_files::read_text;

namespace {

// A made-up syntax with the options of both programs, so the reader can be tested without starting
// either. An empty second field marks an option without a value: --loop=yes is refused below,
// while --org and --machine take the next argument.
command_syntax syntax_of_both() {
    command_syntax syntax;
    syntax.program = "program";
    syntax.options = {{"--org", "ADDRESS", ""}, {"--loop", "", ""}, {"--machine", "NAME", ""}};
    syntax.names = "filename.xm [out]";
    return syntax;
}

using given_options = std::vector<std::pair<std::string, std::string>>;

// Two different notes, at row 0 of the first channel and row 4 of the second. The tests compare
// whole output files made from this one module, so a difference between two files comes from the
// options.
std::vector<std::uint8_t> tune() {
    module_spec song;
    song.channels = 2;
    song.tempo = 6;
    song.orders = {0};
    song.patterns = {empty_pattern(8, 2)};
    set_cell(song.patterns[0], 0, 0, note_cell(xm_note(4, 0)));
    set_cell(song.patterns[0], 4, 1, note_cell(xm_note(3, 7)));
    return build_module(song);
}

// Starts with a space because it follows the program's name and version directly in the --version
// line.
const std::string credit = " by the xm2tarv developers (xm2tarv@example.org) 12'26\n";

}  // namespace

TEST(command_options, are_read_before_between_and_after_the_names) {
    struct read_case {
        std::vector<std::string> arguments;
        given_options given;
        std::vector<std::string> files;
    };
    // `given` keeps the order of the command line and holds an empty value for a flag. In
    // "--machine --loop a.xm" the word --loop is used up as the value, so it does not appear as an
    // option. In "a.xm -- --" the first "--" ends the options and is dropped, and the second is a
    // name.
    const read_case cases[] = {
        {{"--machine", "128k", "a.xm", "b.tap"}, {{"--machine", "128k"}}, {"a.xm", "b.tap"}},
        {{"a.xm", "--machine", "128k", "b.tap"}, {{"--machine", "128k"}}, {"a.xm", "b.tap"}},
        {{"a.xm", "b.tap", "--loop", "--machine", "128k"}, {{"--loop", ""}, {"--machine", "128k"}}, {"a.xm", "b.tap"}},
        {{"a.xm", "--machine=plus3", "--org=#c000"}, {{"--machine", "plus3"}, {"--org", "#c000"}}, {"a.xm"}},
        // A value is the next argument, whatever it looks like; "=" may give an empty one.
        {{"--org", "-1", "a.xm"}, {{"--org", "-1"}}, {"a.xm"}},
        {{"--machine", "--loop", "a.xm"}, {{"--machine", "--loop"}}, {"a.xm"}},
        {{"--machine=", "a.xm"}, {{"--machine", ""}}, {"a.xm"}},
        // "-" alone is a name (the preview's standard output), and after "--" everything is.
        {{"a.xm", "-", "--loop"}, {{"--loop", ""}}, {"a.xm", "-"}},
        {{"--loop", "--", "-x.xm", "--machine"}, {{"--loop", ""}}, {"-x.xm", "--machine"}},
        {{"a.xm", "--", "--"}, {}, {"a.xm", "--"}},
        {{"", "--loop"}, {{"--loop", ""}}, {""}},
        // The same option again: each is given, the last one counts.
        {{"--machine", "48k", "a.xm", "--machine", "pentagon"}, {{"--machine", "48k"}, {"--machine", "pentagon"}}, {"a.xm"}},
    };
    for (const read_case& c : cases) {
        // The cases share the same assertion lines, so a failure has to carry its arguments to
        // show which one broke.
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const command_options read = read_command_options(c.arguments, syntax_of_both());
        // The message after << is evaluated only when the check fails, which is when `error` holds
        // something to read.
        EXPECT_FALSE(read.error.has_value()) << read.error->message;
        EXPECT_EQ(read.action, command_action::run);
        EXPECT_EQ(read.given, c.given);
        EXPECT_EQ(read.files, c.files);
    }
}

TEST(command_options, a_word_that_is_no_option_or_a_name_too_many_is_the_first_error) {
    struct error_case {
        std::vector<std::string> arguments;
        std::string error;
    };
    // The first error from the left is reported: "a.xm b.tap c.tap --fast" complains of c.tap, and
    // with --fast moved to the front it complains of --fast. An unknown option is named without
    // its "=" part. After "--" the word --loop counts as a third name.
    const error_case cases[] = {
        {{"a.xm", "--fast"}, "Error: Unknown option --fast\n"},
        {{"--fast=1", "a.xm"}, "Error: Unknown option --fast\n"},
        {{"-x", "a.xm"}, "Error: Unknown option -x\n"},
        {{"a.xm", "-h"}, "Error: Unknown option -h\n"},
        {{"a.xm", "--machine"}, "Error: --machine needs a value\n"},
        {{"a.xm", "--loop=yes"}, "Error: --loop takes no value\n"},
        {{"a.xm", "b.tap", "c.tap"}, "Error: Too many names (c.tap): give the module and at most one output\n"},
        {{"a.xm", "--", "b.tap", "--loop"}, "Error: Too many names (--loop): give the module and at most one output\n"},
        {{"a.xm", "b.tap", "c.tap", "--fast"}, "Error: Too many names (c.tap): give the module and at most one output\n"},
        {{"--fast", "a.xm", "b.tap", "c.tap"}, "Error: Unknown option --fast\n"},
    };
    for (const error_case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const command_options read = read_command_options(c.arguments, syntax_of_both());
        // An assertion, because the next line reads through `error`. A failure ends the whole
        // test, with the remaining cases not run.
        ASSERT_TRUE(read.error.has_value());
        EXPECT_EQ(read.error->message, c.error);
    }
}

TEST(command_options, help_or_version_anywhere_before_the_end_of_options_is_all_that_runs) {
    struct action_case {
        std::vector<std::string> arguments;
        command_action action;
    };
    // A request for help wins over errors to its left: "--fast a.xm b.tap c.tap --help" has an
    // unknown option and a name too many, yet asks for help. The reader must therefore go on after
    // the first error. Between --help and --version, the one that stands first counts.
    const action_case cases[] = {
        {{"--help"}, command_action::help},
        {{"a.xm", "b.tap", "--version"}, command_action::version},
        {{"--fast", "a.xm", "b.tap", "c.tap", "--help"}, command_action::help},
        {{"--version", "--help"}, command_action::version},
        {{"--help", "--version"}, command_action::help},
        {{"a.xm", "--", "--help"}, command_action::run},
    };
    for (const action_case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_EQ(read_command_options(c.arguments, syntax_of_both()).action, c.action);
    }
    // With a value attached, --help is a mistake like --loop=yes and is reported as one.
    EXPECT_EQ(read_command_options({"--help=me"}, syntax_of_both()).error->message, "Error: --help takes no value\n");
}

// Each test starts with tune.xm alone in the folder, so a listing of just that name shows that a
// run left nothing behind.
class command_option_line : public test_files::scratch_folder {
protected:
    void SetUp() override {
        // The base class goes first because the next line already writes into its folder.
        test_files::scratch_folder::SetUp();
        test_files::write_bytes(folder / "tune.xm", tune());
    }
    // `arguments` goes to a shell as one string, so a caller must quote whatever the shell would
    // change.
    test_files::process_result preview(const std::string& arguments) {
        return test_files::run_program(XM2TARV_PREVIEW_BINARY, folder, arguments);
    }
    // Runs the program and gives what it wrote to `output`, then removes it.
    std::string written(const char* binary, const std::string& arguments, const std::string& output) {
        const test_files::process_result result = test_files::run_program(binary, folder, arguments);
        // An expectation, not an assertion: GoogleTest's assertions return without a value and
        // cannot stand in a function that gives a string.
        EXPECT_EQ(result.status, 0) << arguments << ": " << result.out << result.err;
        const std::string bytes = read_text(folder / output);
        // Removing the output keeps the next run from being judged by a leftover file, and lets
        // the listing below catch output under another name.
        std::filesystem::remove(folder / output);
        EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"tune.xm"}) << arguments;
        return bytes;
    }
};

TEST_F(command_option_line, the_preview_takes_its_machine_wherever_it_stands) {
    const std::string on_128k = written(XM2TARV_PREVIEW_BINARY, "--machine 128k tune.xm out.wav", "out.wav");
    // Two empty files would compare equal, so the reference must hold something before the others
    // are measured against it.
    ASSERT_FALSE(on_128k.empty());
    // The default machine has to give another sound. Otherwise a program that ignored --machine
    // would pass all the comparisons below.
    EXPECT_NE(written(XM2TARV_PREVIEW_BINARY, "tune.xm out.wav", "out.wav"), on_128k);
    // In the last of these 48k comes first and 128k second, and the result must be the 128k one:
    // the later option counts.
    for (const char* arguments : {"tune.xm --machine 128k out.wav", "tune.xm out.wav --machine 128k",
                                  "tune.xm out.wav --machine=128k", "--machine 48k tune.xm out.wav --machine 128k"}) {
        // Comparing inside EXPECT_TRUE keeps a failure from printing two whole WAV files, as
        // EXPECT_EQ would.
        EXPECT_TRUE(written(XM2TARV_PREVIEW_BINARY, arguments, "out.wav") == on_128k) << arguments;
    }
    // Beside the module, with the option last.
    EXPECT_TRUE(written(XM2TARV_PREVIEW_BINARY, "tune.xm --machine 128k", "tune.wav") == on_128k);

    // "-" is standard output wherever the option goes, and an option's error then goes to standard error.
    const test_files::process_result piped = preview("tune.xm - --machine 128k");
    EXPECT_EQ(piped.status, 0);
    EXPECT_TRUE(piped.out == on_128k);
    // "-" gives standard output to the sound, so a reader at the other end of a pipe must get
    // nothing there, not even the error text.
    const test_files::process_result refused = preview("tune.xm - --machine zx81");
    EXPECT_EQ(refused.status, 255);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "Error: Unknown machine zx81: --machine takes 48k, 128k, plus3, pentagon or ideal\n");

    // After "--", a name that starts with a dash is a file.
    std::filesystem::copy_file(folder / "tune.xm", folder / "-dash.xm");
    const test_files::process_result dashed = preview("--machine 128k -- -dash.xm --out.wav");
    EXPECT_EQ(dashed.status, 0) << dashed.out;
    // The names are in byte order: after the first dash, the second "-" (0x2D) sorts before "d"
    // (0x64).
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"--out.wav", "-dash.xm", "tune.xm"}));
    EXPECT_TRUE(read_text(folder / "--out.wav") == on_128k);
}

TEST_F(command_option_line, a_wrong_command_line_stops_before_any_work_and_writes_nothing) {
    struct refused_case {
        const char* binary;
        const char* arguments;
        const char* out;
    };
    // "--speed missing.xm" names a module that does not exist, and the error is still about the
    // option: the words are judged before a file is opened. "--org 0x4000" is a readable number,
    // 16384, but lies below the lowest address taken, #8000 or 32768.
    std::vector<refused_case> cases = {
        {XM2TARV_PREVIEW_BINARY, "tune.xm --machine", "Error: --machine needs a value\n"},
        {XM2TARV_PREVIEW_BINARY, "tune.xm out.wav --speed 2", "Error: Unknown option --speed\n"},
        {XM2TARV_PREVIEW_BINARY, "--speed missing.xm", "Error: Unknown option --speed\n"},
        {XM2TARV_PREVIEW_BINARY, "tune.xm -x", "Error: Unknown option -x\n"},
        {XM2TARV_PREVIEW_BINARY, "tune.xm --machine=zx81",
         "Error: Unknown machine zx81: --machine takes 48k, 128k, plus3, pentagon or ideal\n"},
        {XM2TARV_PREVIEW_BINARY, "tune.xm a.wav b.wav",
         "Error: Too many names (b.wav): give the module and at most one output\n"},
        {XM2TARV_PREVIEW_BINARY, "tune.xm -- a.wav --machine",
         "Error: Too many names (--machine): give the module and at most one output\n"},
#ifdef XM2TARV_TAP_BINARY
        {XM2TARV_TAP_BINARY, "tune.xm --loop=yes", "Error: --loop takes no value\n"},
        {XM2TARV_TAP_BINARY, "tune.xm song.tap --fast", "Error: Unknown option --fast\n"},
        {XM2TARV_TAP_BINARY, "tune.xm --machine zx81",
         "Error: Unknown machine zx81: --machine takes 48k, 128k, plus3 or pentagon\n"},
        {XM2TARV_TAP_BINARY, "tune.xm --machine ideal",
         "Error: No Spectrum is ideal: --machine takes 48k, 128k, plus3 or pentagon\n"},
        {XM2TARV_TAP_BINARY, "tune.xm a.tap b.tap", "Error: Too many names (b.tap): give the module and at most one output\n"},
        {XM2TARV_TAP_BINARY, "tune.xm --org 0x4000", "Error: --org takes an address from #8000 to #FFFF, in uncontended memory\n"},
#endif
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(std::string(c.binary) + " " + c.arguments);
        const test_files::process_result result = test_files::run_program(c.binary, folder, c.arguments);
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.out, c.out);
        // No case here uses "-", so the errors belong on standard output and standard error stays
        // empty.
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"tune.xm"});
    }
}

TEST_F(command_option_line, help_and_version_print_on_standard_output_and_do_nothing_else) {
    struct program_case {
        const char* binary;
        const char* program;
        const char* output;
        std::vector<std::string> options;
    };
    // `options` holds the left column of each help row as printed, with the value's name where the
    // option takes one.
    std::vector<program_case> programs = {
        {XM2TARV_PREVIEW_BINARY, "xm2tarv-preview", "out.wav", {"--machine NAME", "--help", "--version", "--"}},
#ifdef XM2TARV_TAP_BINARY
        {XM2TARV_TAP_BINARY, "xm2tarv-tap", "out.tap", {"--org ADDRESS", "--loop", "--machine NAME", "--help", "--version", "--"}},
#endif
    };
    for (const program_case& p : programs) {
        SCOPED_TRACE(p.program);
        const std::string usage = test_files::run_program(p.binary, folder, "").out;
        // Without arguments the program prints a first line of credit and then the usage. Cutting
        // after the first newline leaves the part that the help must begin with. If there were no
        // newline, npos + 1 would be 0 and the whole text would be kept.
        const std::string usage_line = usage.substr(usage.find('\n') + 1);
        // Help is asked for alone, after a module and an output, and after an unknown option. The
        // elements are made std::string by hand because a braced list needs one common type.
        for (const std::string& arguments : {std::string("--help"), "tune.xm " + std::string(p.output) + " --help",
                                             std::string("--bogus tune.xm --help")}) {
            const test_files::process_result help = test_files::run_program(p.binary, folder, arguments);
            EXPECT_EQ(help.status, 0) << arguments;
            EXPECT_EQ(help.err, "");
            EXPECT_EQ(help.out.rfind(usage_line, 0), 0u) << help.out;
            for (const std::string& option : p.options) {
                // The newline and two spaces before an option, and the two after it, pin it to its
                // own row. Without them "--" would be found inside "--help" and prove nothing.
                EXPECT_NE(help.out.find("\n  " + option + "  "), std::string::npos) << option;
            }
        }
        for (const char* arguments : {"--version", "tune.xm --version"}) {
            const test_files::process_result version = test_files::run_program(p.binary, folder, arguments);
            EXPECT_EQ(version.status, 0);
            EXPECT_EQ(version.out, std::string(p.program) + " " + XM2TARV_VERSION + credit);
            EXPECT_EQ(version.err, "");
        }
        // After "--" it is the module's name.
        const test_files::process_result named = test_files::run_program(p.binary, folder, std::string("-- --help ") + p.output);
        EXPECT_EQ(named.status, 255);
        EXPECT_EQ(named.out, "Error: Can't open file --help\n");
        EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"tune.xm"});
    }
}

// The version the programs print is the one the manual pages and the changelog carry.
TEST(command_version, is_the_one_of_the_manuals_and_the_changelog) {
    const std::filesystem::path source(XM2TARV_SOURCE_DIR);
    for (const char* page : {"xm2tarv.1", "xm2tarv-preview.1", "xm2tarv-tap.1"}) {
        // Only the first line of a page is searched. The adjacent literals join into one string
        // with quotes at both ends, and the closing quote keeps a longer version number that
        // merely begins alike from matching.
        const std::string text = read_text(source / "doc" / page);
        EXPECT_NE(text.substr(0, text.find('\n')).find("\"xm2tarv " XM2TARV_VERSION "\""), std::string::npos) << page;
    }
    // The match must be at the very start, so the newest entry has to carry the version; an older
    // entry further down does not count.
    EXPECT_EQ(read_text(source / "packaging/changelog").rfind("xm2tarv (" XM2TARV_VERSION ") ", 0), 0u);
}

#ifdef XM2TARV_TAP_BINARY
TEST_F(command_option_line, the_tape_takes_its_options_wherever_they_stand) {
    // The quotes are for the shell, which takes a # at the start of a word as a comment and would
    // drop the rest of the line.
    const std::string placed = written(XM2TARV_TAP_BINARY, "--org '#c000' --loop tune.xm high.tap", "high.tap");
    ASSERT_FALSE(placed.empty());
    // Without the two options the tape must differ, or the comparisons below would hold even if
    // both were ignored.
    EXPECT_NE(written(XM2TARV_TAP_BINARY, "tune.xm high.tap", "high.tap"), placed);
    // The address is written in three ways that mean the same: #c000 and 0xC000 are 12 * 4096 =
    // 49152.
    for (const char* arguments : {"tune.xm --org '#c000' high.tap --loop", "tune.xm high.tap --loop --org=49152",
                                  "--loop tune.xm --org 0xC000 high.tap"}) {
        EXPECT_TRUE(written(XM2TARV_TAP_BINARY, arguments, "high.tap") == placed) << arguments;
    }
    // --machine is tried on a .z80 snapshot, whose bytes must change with it, as the last check of
    // this test shows.
    const std::string z80 = written(XM2TARV_TAP_BINARY, "--machine pentagon tune.xm song.z80", "song.z80");
    EXPECT_TRUE(written(XM2TARV_TAP_BINARY, "tune.xm song.z80 --machine pentagon", "song.z80") == z80);
    EXPECT_NE(written(XM2TARV_TAP_BINARY, "tune.xm song.z80", "song.z80"), z80);
}
#endif

// Each line the command lines print has its row in the README's table of messages.
TEST_F(command_option_line, every_line_of_the_command_lines_is_in_the_readmes_messages) {
    // Messages can carry the module's name and are compared letter for letter, so the file takes
    // the name that the README uses.
    std::filesystem::rename(folder / "tune.xm", folder / "song.xm");
    struct line_case {
        const char* binary;
        const char* arguments;
    };
    std::vector<line_case> cases = {
        {XM2TARV_PREVIEW_BINARY, "--machine 48k"},
        {XM2TARV_PREVIEW_BINARY, "song.xm --fast"},
        {XM2TARV_PREVIEW_BINARY, "song.xm --machine"},
        {XM2TARV_PREVIEW_BINARY, "song.xm b.wav c.wav"},
        {XM2TARV_PREVIEW_BINARY, "song.xm --machine zx81"},
        {XM2TARV_PREVIEW_BINARY, "song.xm --speaker horn"},
        {XM2TARV_PREVIEW_BINARY, "song.xm --solo 2"},
        {XM2TARV_PREVIEW_BINARY, "song.xm"},
#ifdef XM2TARV_TAP_BINARY
        {XM2TARV_TAP_BINARY, "song.xm --loop=1"},
        {XM2TARV_TAP_BINARY, "song.xm --machine ideal"},
        {XM2TARV_TAP_BINARY, "song.xm --org 1"},
        {XM2TARV_TAP_BINARY, "song.xm song.wav"},
        {XM2TARV_TAP_BINARY, "song.xm song.sna --machine 128k"},
        {XM2TARV_TAP_BINARY, "--label ld song.xm song.asm"},
        {XM2TARV_TAP_BINARY, "--org 0xff00 song.xm player.c"},
        {XM2TARV_TAP_BINARY, "--org 0x10000 song.xm song.bin"},
        {XM2TARV_TAP_BINARY, "--joystick song.xm song.asm"},
        {XM2TARV_TAP_BINARY, "song.xm"},
#endif
    };
    const std::string readme = read_text(std::filesystem::path(XM2TARV_SOURCE_DIR) / "README.md");
    for (const line_case& c : cases) {
        const std::string out = test_files::run_program(c.binary, folder, c.arguments).out;
        // Stops the test on an empty output, since the lines below count back from its end and
        // remove its last character.
        ASSERT_FALSE(out.empty()) << c.arguments;
        // Takes the last line. The output ends with a newline, so the search starts one character
        // before it: in "ab\ncd\n" it starts at 4, finds the newline at 2 and keeps "cd\n", which
        // pop_back shortens to "cd". For a single line rfind gives npos, and npos + 1 is 0, so the
        // whole text is kept.
        std::string line = out.substr(out.rfind('\n', out.size() - 2) + 1);
        line.pop_back();
        // A table cell escapes its bars.
        for (std::size_t bar = line.find('|'); bar != std::string::npos; bar = line.find('|', bar + 2)) {
            // The insertion moves the bar one place on, so the next search starts at bar + 2. In
            // "a|b" the bar at 1 moves to 2 and the search goes on from 3; from 2 it would find
            // the same bar without end.
            line.insert(bar, "\\");
        }
        // The table's bars and the backquotes are part of the search, so the line must fill a
        // whole cell and cannot pass as a piece of a longer message.
        EXPECT_NE(readme.find("| `" + line + "` |"), std::string::npos) << line;
    }
}
