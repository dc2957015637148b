// The built converter as a process: what the console shows, the exit status,
// and where the output file lands.
#include "builder/module_builder.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace xm_builder;
using test_files::folder_entries;
using test_files::quoted;
using test_files::read_text;
using test_files::run_converter;

namespace {

// The tests compare this text whole with what the converter prints, newline included, so a change
// of its wording has to be made here as well.
const std::string banner = "xm2tarv converter by the xm2tarv developers (xm2tarv@example.org) 12'26\n";
const std::string usage = "Usage: xm2tarv filename.xm\n";

// One pattern of 8 rows and 2 channels with a single note in its first row. The tempo is left to
// the caller because it decides what is printed: 0 brings the out-of-range warning, 6 converts
// without a word.
std::vector<std::uint8_t> small_song(std::uint16_t tempo) {
    module_spec module;
    module.channels = 2;
    module.tempo = tempo;
    module.orders = {0};
    module.patterns = {empty_pattern(8, 2)};
    set_cell(module.patterns[0], 0, 0, note_cell(49));
    return build_module(module);
}

}  // namespace

// The tests compare the complete list of names in `folder` with what they expect, so a stray or
// temporary file left behind by the converter fails them too.
class command_line : public test_files::scratch_folder {};

TEST_F(command_line, without_an_argument_prints_the_usage) {
    const test_files::process_result result = run_converter(folder, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, banner + usage);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(folder_entries(folder).empty());
}

TEST_F(command_line, an_error_exits_with_255_and_writes_nothing) {
    test_files::write_text(folder / "notes.xm", "Extended Module? no");
    const test_files::process_result result = run_converter(folder, "notes.xm");
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.out, "Error: Not XM module\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"notes.xm"});

    // The arguments are shell text. Without the quotes the space would split the path, and the
    // message would name ./none/at instead of the full path.
    const test_files::process_result missing = run_converter(folder, quoted("./none/at all.xm"));
    EXPECT_EQ(missing.status, 255);
    EXPECT_EQ(missing.out, "Error: Can't open file ./none/at all.xm\n");
}

TEST_F(command_line, warnings_still_give_the_song_and_status_0) {
    test_files::write_bytes(folder / "slow.xm", small_song(0));
    // The first word names the module. The four after it must change neither the status nor the
    // output name, which still comes from slow.xm.
    const test_files::process_result result = run_converter(folder, "slow.xm and more ignored arguments");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Warning: Tempo or BPM is out of range\n");
    // rfind with position 0 can match only at the very start, so a result of 0 means that the
    // source begins with these two lines.
    EXPECT_EQ(read_text(folder / "slow.asm").rfind("module\n\tdw #0000\n", 0), 0u);
    // The outer parentheses keep the macro from taking the comma inside the braces as the end of
    // its argument. The comparison minds the order, so the names are listed alphabetically.
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"slow.asm", "slow.xm"}));
}

// The converter has no options: its first argument is the module, whatever it looks like.
TEST_F(command_line, an_option_of_the_other_programs_is_a_module_name_here) {
    // No such files exist in the folder, so the message proves that the word was taken as a name.
    // Even "--" must come back in it, not be swallowed as an end of options.
    for (const char* option : {"--help", "--version", "--", "-x"}) {
        const test_files::process_result result = run_converter(folder, option);
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.out, std::string("Error: Can't open file ") + option + "\n");
        EXPECT_EQ(result.err, "");
    }
    test_files::write_bytes(folder / "song.xm", small_song(6));
    const test_files::process_result converted = run_converter(folder, "song.xm --help --machine zx81");
    EXPECT_EQ(converted.status, 0);
    EXPECT_EQ(converted.out, "");
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"song.asm", "song.xm"}));
}

TEST_F(command_line, writes_the_output_beside_an_input_in_another_folder) {
    std::filesystem::create_directories(folder / "songs");
    std::filesystem::create_directories(folder / "work");
    test_files::write_bytes(folder / "songs" / "intro.xm", small_song(6));
    // The process runs in work and reaches the module through "..", which tells the two possible
    // places apart: the source must land in songs, and work must stay empty.
    const test_files::process_result result = run_converter(folder / "work", "../songs/intro.xm");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(folder_entries(folder / "work").empty());
    EXPECT_EQ(folder_entries(folder / "songs"), (std::vector<std::string>{"intro.asm", "intro.xm"}));
}

TEST_F(command_line, an_output_name_taken_by_a_folder_is_a_write_error) {
    // Tempo 0 is chosen for its warning, so that the output shows both messages and their order.
    test_files::write_bytes(folder / "slow.xm", small_song(0));
    // A folder of that name stops the write even for root, whom file permissions would not stop.
    std::filesystem::create_directory(folder / "slow.asm");
    const test_files::process_result result = run_converter(folder, "slow.xm");
    EXPECT_EQ(result.status, 255);
    // The warning found before the write stays printed.
    EXPECT_EQ(result.out, "Warning: Tempo or BPM is out of range\nError: Can't write file slow.asm\n");
    // After the failed write the folder holds what the test put there and no partly written file.
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"slow.asm", "slow.xm"}));
    EXPECT_TRUE(folder_entries(folder / "slow.asm").empty());
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__, while Clang answers through __has_feature. That question has
// its own nested #if because a preprocessor without __has_feature could not parse the call, even
// behind a defined() test in the same condition.
#define XM2TARV_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XM2TARV_UNDER_ADDRESS_SANITIZER 1
#endif
#endif

TEST_F(command_line, a_file_too_large_for_memory_is_a_read_error) {
#ifdef XM2TARV_UNDER_ADDRESS_SANITIZER
    // The sanitizer reserves far more address space for its shadow memory than the limit below
    // allows. The macro returns from the test, so the rest is compiled but not run.
    GTEST_SKIP() << "the address sanitizer cannot run under a memory limit";
#endif
    // A sparse file of 512 MiB read under a 256 MiB address-space limit.
    std::filesystem::path huge = folder / "huge.xm";
    // The opening words of a module come first, then the file is stretched with zero bytes.
    // Without them the test could end in the "Not XM module" error instead of the one about
    // reading.
    test_files::write_text(huge, "Extended Module: ");
    std::filesystem::resize_file(huge, 512u << 20);
    // ulimit counts in KiB: 262144 of them are 268,435,456 bytes, half of the file's 536,870,912.
    // The prefix runs in the shell that starts the converter, so the limit does not touch the test
    // process.
    const test_files::process_result result = run_converter(folder, "huge.xm", "ulimit -v 262144 && ");
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.out, "Error: Can't read file huge.xm\n");
    EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"huge.xm"});
}

TEST_F(command_line, the_bundled_example_is_what_its_generator_makes) {
    const std::string made = (folder / "example.xm").string();
    // The generator gets the path to write as its argument. An assertion stops the test here
    // because the comparisons below need that file.
    ASSERT_EQ(std::system((quoted(XM2TARV_EXAMPLE_GENERATOR) + " " + quoted(made)).c_str()), 0);
    // The files are compared byte for byte, so a change to the generator's output means that the
    // bundled example must be made again.
    EXPECT_EQ(read_text(made), read_text(std::filesystem::path(XM2TARV_SOURCE_DIR) / "examples/example.xm"));
    const test_files::process_result result = run_converter(folder, "example.xm");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
}

// Every write to /dev/full fails for want of space. Short text may wait in a buffer until it is
// flushed, so a program that looked at its print calls alone could miss the failure.
TEST_F(command_line, a_standard_output_that_cannot_be_written_fails_every_program) {
    test_files::write_bytes(folder / "slow.xm", small_song(0));
    struct program_case {
        const char* binary;
        const char* arguments;
    };
    std::vector<program_case> cases = {
        {XM2TARV_BINARY, ""},          // the banner and the usage
        {XM2TARV_BINARY, "slow.xm"},   // a warning, then the source written
        {XM2TARV_PREVIEW_BINARY, ""},
    };
#ifdef XM2TARV_TAP_BINARY
    cases.push_back({XM2TARV_TAP_BINARY, ""});
#endif
    for (const program_case& c : cases) {
        const std::string command = "cd " + quoted(folder.string()) + " && " + quoted(c.binary) + " " + c.arguments +
                                    " >/dev/full 2>/dev/null";
        // std::system gives a wait status, not the exit status: an exit with 255 arrives on Linux
        // as 0xFF00. WEXITSTATUS means something only after WIFEXITED has held.
        const int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw)) << c.binary;
        EXPECT_EQ(WEXITSTATUS(raw), 255) << c.binary << " " << c.arguments;
    }
}

// The order of the calls that make the source durable, as strace sees them:
// the new file reaches the disk before it takes the old one's name, and the
// folder after. Needs strace; XM2TARV_REQUIRE_STRACE makes its absence a failure.
TEST_F(command_line, the_source_is_on_the_disk_before_it_replaces_the_old_one) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) {
        // FAIL and GTEST_SKIP both return from the test, so strace is there for the lines below.
        if (std::getenv("XM2TARV_REQUIRE_STRACE") != nullptr) FAIL() << "strace is required but not installed";
        GTEST_SKIP() << "strace is not installed";
    }
    test_files::write_bytes(folder / "song.xm", small_song(6));
    // An old source has to exist for the rename to replace one, and its text differs from a
    // converted song's first line, which the last check looks for.
    test_files::write_text(folder / "song.asm", "the old source\n");
    // LeakSanitizer cannot run under ptrace: a sanitized build leaves it out here.
    const test_files::process_result result = test_files::run_program(
        "strace", folder,
        "-f -o trace.txt -e trace=openat,fsync,fdatasync,rename,renameat,renameat2 " + quoted(XM2TARV_BINARY) +
            " song.xm",
        "ASAN_OPTIONS=detect_leaks=0 ");
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> calls;
    {
        std::istringstream trace(read_text(folder / "trace.txt"));
        for (std::string line; std::getline(trace, line);) calls.push_back(line);
    }
    // Gives the index of the first matching call from `from` on, or calls.size() when there is
    // none. A result below the size therefore means found, and starting a search at an earlier
    // result proves the order.
    const auto find_call = [&](std::size_t from, const auto& matches) {
        for (std::size_t i = from; i < calls.size(); ++i) {
            if (matches(calls[i])) return i;
        }
        return calls.size();
    };
    const auto has = [](const std::string& line, const char* text) { return line.find(text) != std::string::npos; };
    // "rename" is part of all three traced names, so whichever call the library makes will match.
    // Asking for "= 0" leaves out a call that failed.
    const std::size_t renamed = find_call(0, [&](const std::string& line) {
        return has(line, "rename") && has(line, ".tmp\"") && has(line, "\"song.asm\"") && has(line, "= 0");
    });
    ASSERT_LT(renamed, calls.size()) << read_text(folder / "trace.txt");
    // "sync(" matches both fsync and fdatasync. Were there no such call, the index would be
    // calls.size(), which is above `renamed`, and the check would fail.
    const std::size_t synced = find_call(0, [&](const std::string& line) { return has(line, "sync(") && has(line, "= 0"); });
    EXPECT_LT(synced, renamed) << "the temporary file is synced before the rename";
    // openat returns a descriptor, not 0, so the result is not compared with 0 here. The search
    // starts at the rename, which leaves out folders opened before it.
    const std::size_t opened_folder = find_call(renamed, [&](const std::string& line) {
        return has(line, "openat(") && has(line, "O_DIRECTORY") && has(line, "= ");
    });
    ASSERT_LT(opened_folder, calls.size()) << "the folder is opened after the rename";
    EXPECT_LT(find_call(opened_folder, [&](const std::string& line) { return has(line, "fsync(") && has(line, "= 0"); }),
              calls.size())
        << "the folder is synced after the rename";
    EXPECT_EQ(read_text(folder / "song.asm").rfind("module\n", 0), 0u);
}
