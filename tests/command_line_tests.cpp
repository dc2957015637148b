// The built converter as a process: what the console shows, the exit status,
// and where the output file lands.
#include "tests/module_builder.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace xm_builder;
using test_files::folder_entries;
using test_files::quoted;
using test_files::read_text;
using test_files::run_converter;

namespace {

const std::string banner = "xm2tarv converter by the xm2tarv developers (xm2tarv@example.org) 12'26\n";
const std::string usage = "Usage: xm2tarv filename.xm\n";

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

    const test_files::process_result missing = run_converter(folder, quoted("./none/at all.xm"));
    EXPECT_EQ(missing.status, 255);
    EXPECT_EQ(missing.out, "Error: Can't open file ./none/at all.xm\n");
}

TEST_F(command_line, warnings_still_give_the_song_and_status_0) {
    test_files::write_bytes(folder / "slow.xm", small_song(0));
    const test_files::process_result result = run_converter(folder, "slow.xm and more ignored arguments");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Warning: Tempo or BPM is out of range\n");
    EXPECT_EQ(read_text(folder / "slow.asm").rfind("module\n\tdw #0000\n", 0), 0u);
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"slow.asm", "slow.xm"}));
}

TEST_F(command_line, writes_the_output_beside_an_input_in_another_folder) {
    std::filesystem::create_directories(folder / "songs");
    std::filesystem::create_directories(folder / "work");
    test_files::write_bytes(folder / "songs" / "intro.xm", small_song(6));
    const test_files::process_result result = run_converter(folder / "work", "../songs/intro.xm");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(folder_entries(folder / "work").empty());
    EXPECT_EQ(folder_entries(folder / "songs"), (std::vector<std::string>{"intro.asm", "intro.xm"}));
}

TEST_F(command_line, an_output_name_taken_by_a_folder_is_a_write_error) {
    test_files::write_bytes(folder / "slow.xm", small_song(0));
    std::filesystem::create_directory(folder / "slow.asm");
    const test_files::process_result result = run_converter(folder, "slow.xm");
    EXPECT_EQ(result.status, 255);
    // The warning found before the write stays printed.
    EXPECT_EQ(result.out, "Warning: Tempo or BPM is out of range\nError: Can't write file slow.asm\n");
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"slow.asm", "slow.xm"}));
    EXPECT_TRUE(folder_entries(folder / "slow.asm").empty());
}

#if defined(__SANITIZE_ADDRESS__)
#define XM2TARV_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XM2TARV_UNDER_ADDRESS_SANITIZER 1
#endif
#endif

TEST_F(command_line, a_file_too_large_for_memory_is_a_read_error) {
#ifdef XM2TARV_UNDER_ADDRESS_SANITIZER
    GTEST_SKIP() << "the address sanitizer cannot run under a memory limit";
#endif
    // A sparse file of 512 MiB read under a 256 MiB address-space limit.
    std::filesystem::path huge = folder / "huge.xm";
    test_files::write_text(huge, "Extended Module: ");
    std::filesystem::resize_file(huge, 512u << 20);
    const test_files::process_result result = run_converter(folder, "huge.xm", "ulimit -v 262144 && ");
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.out, "Error: Can't read file huge.xm\n");
    EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"huge.xm"});
}

TEST_F(command_line, the_bundled_example_is_what_its_generator_makes) {
    const std::string made = (folder / "example.xm").string();
    ASSERT_EQ(std::system((quoted(XM2TARV_EXAMPLE_GENERATOR) + " " + quoted(made)).c_str()), 0);
    EXPECT_EQ(read_text(made), read_text(std::filesystem::path(XM2TARV_SOURCE_DIR) / "examples/example.xm"));
    const test_files::process_result result = run_converter(folder, "example.xm");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
}
