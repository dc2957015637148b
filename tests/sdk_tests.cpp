// The player linked as an sdasz80 module (xm2tarv_module.s) into C programs
// built with SDCC around xm2tarv.h, and run on z80ex: the linker puts it
// where the tape writer would place it, and what the program writes to the
// beeper is the preview's model of the song, write for write: each level,
// and each write's T-state from the song's first write.
#include "convert/conversion.h"
#include "engine/engine.h"
#include "builder/module_builder.h"
#include "tests/player_harness.h"
#include "tests/sdk_support.h"
#include "tests/test_files.h"
#include "xm/module_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <regex>

using namespace xm_builder;
using namespace sdk_support;
using test_files::quoted;

namespace {

const std::string sdcc = XM2TARV_SDCC;
const std::string sdasz80 = XM2TARV_SDASZ80;
const std::string kit = XM2TARV_SDCC_KIT;

// A song with held notes, a key-off, hits and finetunes at both ends, in
// rows of four ticks: short enough to play quickly, with rows where one
// channel changes, both do, and neither.
module_spec fixture_song() {
    module_spec song;
    song.channels = 4;
    song.tempo = 1;
    song.bpm = 255;
    song.orders = {0, 0};
    song.patterns = {empty_pattern(24, 4)};
    pattern_spec& p = song.patterns[0];
    set_cell(p, 0, 0, note_cell(xm_note(4, 0)));
    set_cell(p, 0, 1, note_cell(xm_note(3, 7)));
    set_cell(p, 3, 2, hit_cell());
    set_cell(p, 6, 0, key_off_cell());
    set_cell(p, 9, 1, finetuned_cell(xm_note(1, 10), 0xF));
    set_cell(p, 12, 0, finetuned_cell(xm_note(7, 11), 0x0));
    set_cell(p, 17, 1, note_cell(xm_note(5, 2)));
    set_cell(p, 20, 0, hit_cell());
    return song;
}

class sdk : public test_files::scratch_folder {
protected:
    // Runs `command` in the folder; what it printed goes to the test's log on failure.
    void run(const std::string& command) {
        const test_files::process_result result = shell(folder, command);
        ASSERT_EQ(result.status, 0) << command << "\n" << result.out;
    }
    // Writes the module and its song as C under the name tune.
    void write_song_header(const std::vector<std::uint8_t>& module) {
        ASSERT_TRUE(write_file(path_of("song.xm"), module));
        run(quoted(XM2TARV_TAP_BINARY) + " --label tune song.xm tune.h");
    }
    // Compiles main.c, links it with the module, its code at `code`, and
    // returns the memory image; `flags` go to sdcc.
    std::vector<std::uint8_t> build(std::uint16_t code, const std::string& flags = "") {
        run(quoted(sdasz80) + " -o xm2tarv_module.rel " + quoted(kit + "/xm2tarv_module.s"));
        run(quoted(sdcc) + " -mz80 --reserve-regs-iy -I" + quoted(XM2TARV_SOURCE_DIR "/engine") + " -I." + flags +
            " -c -o main.rel main.c");
        run(quoted(sdcc) + " -mz80 --no-std-crt0 --code-loc " + std::to_string(code) +
            " --data-loc 0 -o main.ihx main.rel xm2tarv_module.rel");
        return memory_of_ihx(path_of("main.ihx"));
    }
    void SetUp() override {
        scratch_folder::SetUp();
        if (!sdcc.empty() && !sdasz80.empty()) return;
        GTEST_SKIP() << "sdcc and sdasz80 are not installed (Debian: sdcc)";
    }
};

// The player's bytes where the linker put them are what the tape writer
// makes for that place, and its entries lie where the header's calls go.
void expect_linked_player(const std::vector<std::uint8_t>& memory, const std::map<std::string, unsigned>& symbols,
                          std::uint16_t workspace) {
    ASSERT_EQ(symbols.count("_xm2tarv_play"), 1u);
    const auto code = static_cast<std::uint16_t>(symbols.at("_xm2tarv_play") - player_entry_offset(player_entry::play));
    EXPECT_EQ(symbols.at("_xm2tarv_play_loop"), code + player_entry_offset(player_entry::play_loop));
    EXPECT_EQ(symbols.at("_xm2tarv_workspace"), workspace);
    EXPECT_GE(code, uncontended_start);
    const std::vector<std::uint8_t> player = player_code_at(player_placement{code, workspace, 0});
    ASSERT_FALSE(player.empty());
    EXPECT_TRUE(std::equal(player.begin(), player.end(), memory.begin() + code)) << "the player as linked";
}

}  // namespace

// A C program that plays the song with xm2tarv_play, marks the border, plays
// it again with xm2tarv_play_with (once, no key), marks again, and shows that
// its locals on the stack came through: linked at several places, with the
// tables above and below the code, it plays both as the model does.
TEST_F(sdk, a_c_program_plays_the_song_as_the_model_wherever_the_module_is_linked) {
    const std::vector<std::uint8_t> module = build_module(fixture_song());
    const song_bytes song = convert(module);
    write_song_header(module);
    test_files::write_text(folder / "main.c", R"(#include "xm2tarv.h"
#include "tune.h"

XM2TARV_WORKSPACE(WORKSPACE);

__sfr __at(0xFE) ula;

void main(void)
{
    volatile unsigned char kept[3];
    kept[0] = 0x5A;
    kept[1] = 0x3C;
    kept[2] = 0x66;
    xm2tarv_play(&tune);
    ula = 0x07;
    xm2tarv_play_with(&tune, 0, 0x7F, 0x00);
    ula = 0x06;
    ula = kept[0];
    ula = kept[1];
    ula = kept[2];
}
)");
    // The last built with SDCC's newer register convention off: the header's
    // calls keep theirs.
    struct placement_case {
        std::uint16_t code, workspace;
        const char* flags;
    };
    for (const placement_case& c : {placement_case{0x8000, 0xF000, ""}, placement_case{0x9123, 0x8000, ""},
                                    placement_case{0xC3F1, 0xB100, " --sdcccall 0"}}) {
        SCOPED_TRACE(c.code);
        const std::vector<std::uint8_t> memory = build(c.code, " -DWORKSPACE=" + std::to_string(c.workspace) + c.flags);
        if (HasFatalFailure()) return;
        const std::map<std::string, unsigned> symbols = symbols_of(path_of("main.noi"));
        expect_linked_player(memory, symbols, c.workspace);
        ASSERT_EQ(symbols.count("_main"), 1u);
        const player_harness::machine_run ran = run_program(memory, static_cast<std::uint16_t>(symbols.at("_main")));
        ASSERT_TRUE(ran.stopped) << "main did not return";
        const marked_writes split = split_at_marks(ran.writes);
        EXPECT_EQ(split.marks, (std::vector<std::uint8_t>{0x07, 0x06, 0x5A, 0x3C, 0x66}));
        ASSERT_EQ(split.plays.size(), 6u);
        expect_play_is_the_model(split.plays[0], song);
        expect_play_is_the_model(split.plays[1], song);
        for (std::size_t after = 2; after < split.plays.size(); ++after) EXPECT_TRUE(split.plays[after].empty());
    }
}

// xm2tarv_play_loop, and xm2tarv_play_with with mode 1, play the song over
// and over: with no key down they never return, and the first two times
// through have the levels of the song written out twice, and its T-states
// up to the step where the loop goes back to the start.
TEST_F(sdk, the_modules_loop_entries_play_the_song_over_and_over) {
    const std::vector<std::uint8_t> module = build_module(fixture_song());
    const song_bytes song = convert(module);
    write_song_header(module);
    conversion twice = convert_module(make_module_image(module.data(), module.size()), message_sink{});
    std::vector<order_entry>& orders = twice.song.packed.orders.entries;
    const std::size_t steps = orders.size();
    orders.insert(orders.end(), orders.begin(), orders.end());
    const song_bytes twice_song{assemble_song_data(twice.song), song.row_ticks};
    const std::vector<beeper_write> expected = model_writes(twice_song);
    const std::size_t before_last_step = 2 * (steps - 1) * 8 * song.row_ticks;
    for (const char* call : {"xm2tarv_play_loop(&tune)", "xm2tarv_play_with(&tune, 1, 0x00, 0x1F)"}) {
        SCOPED_TRACE(call);
        test_files::write_text(folder / "main.c", std::string("#include \"xm2tarv.h\"\n#include \"tune.h\"\n"
                                                              "XM2TARV_WORKSPACE(0xF000);\n__sfr __at(0xFE) ula;\n"
                                                              "void main(void) { ") +
                                                      call + "; ula = 0x07; }\n");
        const std::vector<std::uint8_t> memory = build(0x8000);
        if (HasFatalFailure()) return;
        const std::map<std::string, unsigned> symbols = symbols_of(path_of("main.noi"));
        ASSERT_EQ(symbols.count("_main"), 1u);
        const player_harness::machine_run ran =
            run_program(memory, static_cast<std::uint16_t>(symbols.at("_main")), 2 * expected.back().t_state);
        EXPECT_FALSE(ran.stopped) << "returned with no key down";
        const marked_writes split = split_at_marks(ran.writes);
        EXPECT_TRUE(split.marks.empty());
        ASSERT_GT(split.plays[0].size(), expected.size()) << "not played over";
        expect_play_is_the_model({split.plays[0].begin(), split.plays[0].begin() + static_cast<long>(expected.size())},
                                 twice_song, before_last_step);
    }
}

// XM2TARV_WORKSPACE compiles exactly where the placement rule takes the
// tables (for rows of any length): at the lowest and the highest page that
// fit, not a page past, nor at #FF00 (which 16 bits would wrap to pass),
// #FFFF, off a page or below #8000, each refusal naming its reason; and the
// header's size is the player's tables for rows of any length.
TEST_F(sdk, the_workspace_macro_compiles_exactly_where_the_rule_takes_the_tables) {
    const auto fits = [](unsigned long address) { return part_fits(player_tables_part(address)); };
    unsigned long highest = 0xFF00;
    while (!fits(highest)) highest -= 0x100;
    unsigned long lowest = 0;
    while (!fits(lowest)) lowest += 0x100;
    EXPECT_EQ(highest, 0xF600u);
    const char* const off_page = "xm2tarv_workspace_must_start_on_a_256_byte_boundary";
    const char* const outside = "xm2tarv_workspace_must_lie_from_0x8000_to_the_top";
    struct address_case {
        unsigned long address;
        const char* refusal;  // nullptr: it compiles
    };
    const address_case cases[] = {{lowest, nullptr},         {highest, nullptr},   {highest + 0x100, outside},
                                  {0xFF00, outside},         {0xFFFF, off_page},   {0xF080, off_page},
                                  {lowest - 0x100, outside}, {0x0000, outside}};
    for (const address_case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(fits(c.address), c.refusal == nullptr) << "the rule and the table disagree";
        test_files::write_text(folder / "main.c", "#include \"xm2tarv.h\"\nXM2TARV_WORKSPACE(" +
                                                      std::to_string(c.address) + ");\nvoid main(void) { }\n");
        const test_files::process_result result =
            shell(folder, quoted(sdcc) + " -mz80 -I" + quoted(XM2TARV_SOURCE_DIR "/engine") + " -c main.c");
        if (c.refusal == nullptr) {
            EXPECT_EQ(result.status, 0) << result.out;
        } else {
            EXPECT_NE(result.status, 0);
            EXPECT_NE(result.out.find(c.refusal), std::string::npos) << result.out;
        }
    }
    const std::string header = test_files::read_text(XM2TARV_SOURCE_DIR "/engine/xm2tarv.h");
    std::smatch size;
    ASSERT_TRUE(std::regex_search(header, size, std::regex("#define XM2TARV_WORKSPACE_SIZE ([0-9]+)")));
    EXPECT_EQ(std::stoul(size[1]), player_workspace_size());
}

// xm2tarv_play_with_stops through the module passes the test routine on: one
// that sets the carry at the fourth row start stops the song there, after
// three rows of the model's levels, and the program goes on.
TEST_F(sdk, the_modules_stops_call_passes_its_test_routine_on) {
    const std::vector<std::uint8_t> module = build_module(fixture_song());
    const song_bytes song = convert(module);
    write_song_header(module);
    test_files::write_text(folder / "main.c",
                           "#include \"xm2tarv.h\"\n#include \"tune.h\"\nXM2TARV_WORKSPACE(0xF000);\n"
                           "__sfr __at(0xFE) ula;\nunsigned char calls;\n"
                           "void stop_at_fourth(void) __naked {\n"
                           "    __asm__(\"push hl\\n ld hl, #_calls\\n dec (hl)\\n pop hl\\n scf\\n ret z\\n ccf\\n ret\");\n}\n"
                           "void main(void) {\n    calls = 4;\n"
                           "    xm2tarv_play_with_stops(&tune, 0, 0x7F, 0x00, stop_at_fourth);\n    ula = 0x07;\n}\n");
    const std::vector<std::uint8_t> memory = build(0x8000);
    if (HasFatalFailure()) return;
    const std::map<std::string, unsigned> symbols = symbols_of(path_of("main.noi"));
    ASSERT_EQ(symbols.count("_main"), 1u);
    const player_harness::machine_run ran = run_program(memory, static_cast<std::uint16_t>(symbols.at("_main")));
    ASSERT_TRUE(ran.stopped);
    const marked_writes split = split_at_marks(ran.writes);
    EXPECT_EQ(split.marks, std::vector<std::uint8_t>{0x07});
    const std::vector<beeper_write> expected = model_writes(song);
    const std::size_t three_rows = 3 * 2 * song.row_ticks;
    ASSERT_EQ(split.plays[0].size(), three_rows);
    for (std::size_t w = 0; w < three_rows; ++w) {
        ASSERT_EQ(split.plays[0][w].value == 0x10, expected[w].high) << "write " << w;
    }
}
