// The player in a programmer's own toolchain: C programs built with SDCC
// around xm2tarv.h, xm2tarv_player.s and a song xm2tarv-tap writes as C, and
// the bundled assembler and C examples, run on z80ex. What they write to the
// beeper is the preview's model of the song, write for write: each level, and
// each write's T-state from the song's first write.
#include "convert/conversion.h"
#include "engine/engine.h"
#include "output/song_writer.h"
#include "preview/engine_model.h"
#include "preview/machine_model.h"
#include "tests/module_builder.h"
#include "tests/player_harness.h"
#include "tests/sdk_support.h"
#include "tests/test_files.h"
#include "xm/module_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

using namespace xm_builder;
using namespace sdk_support;
using test_files::quoted;

namespace {

const std::string sdcc = XM2TARV_SDCC;
const std::string sdasz80 = XM2TARV_SDASZ80;
const std::string kit = XM2TARV_SDCC_KIT;
const std::string examples = XM2TARV_SOURCE_DIR "/examples";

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
    // Writes the module and its song as C (xm2tarv-tap song.xm song.h).
    void write_song_header(const std::vector<std::uint8_t>& module, const std::string& label = "") {
        ASSERT_TRUE(write_file(path_of("song.xm"), module));
        run(quoted(XM2TARV_TAP_BINARY) + " song.xm song.h" + (label.empty() ? "" : " --label " + label));
    }
    // Compiles main.c with the kit and the crt0 of the examples, links it
    // with its code at `code` and returns the memory image; `defines` go to sdcc.
    std::vector<std::uint8_t> build(const std::string& c_file, std::uint16_t code, const std::string& defines = "") {
        const std::string include = " -I" + quoted(kit) + " -I.";
        run(quoted(sdasz80) + " -o crt0.rel " + quoted(examples + "/spectrum_crt0.s"));
        run(quoted(sdasz80) + " -o xm2tarv_player.rel " + quoted(kit + "/xm2tarv_player.s"));
        run(quoted(sdcc) + " -mz80 --reserve-regs-iy" + include + defines + " -c -o main.rel " + quoted(c_file));
        run(quoted(sdcc) + " -mz80 --no-std-crt0 --code-loc " + std::to_string(code) +
            " --data-loc 0 -o main.ihx crt0.rel main.rel xm2tarv_player.rel");
        return memory_of_ihx(path_of("main.ihx"));
    }
    void SetUp() override {
        scratch_folder::SetUp();
        if (!sdcc.empty() && !sdasz80.empty()) return;
        // CI sets XM2TARV_REQUIRE_SDCC: there the C tests must run.
        if (std::getenv("XM2TARV_REQUIRE_SDCC") != nullptr) FAIL() << "sdcc is required but not installed";
        GTEST_SKIP() << "sdcc and sdasz80 are not installed (Debian: sdcc)";
    }
};

// The assembler example needs only pasmo, which the player's build has.
using sdk_assembler = test_files::scratch_folder;

// The player's bytes where the linker put them, and the song's, are what
// the tape writer makes for those places.
void expect_linked_bytes(const std::vector<std::uint8_t>& memory, const std::map<std::string, unsigned>& symbols,
                         const std::string& song_name, const song_bytes& song, std::uint16_t workspace) {
    ASSERT_EQ(symbols.count("_xm2tarv_play"), 1u);
    ASSERT_EQ(symbols.count("_" + song_name), 1u);
    const auto code = static_cast<std::uint16_t>(symbols.at("_xm2tarv_play") - player_entry_offset(player_entry::play));
    EXPECT_EQ(symbols.at("_xm2tarv_play_loop"), code + player_entry_offset(player_entry::play_loop));
    EXPECT_EQ(symbols.at("_xm2tarv_workspace"), workspace);
    EXPECT_GE(code, uncontended_start);
    const std::vector<std::uint8_t> player = player_code_at(player_placement{code, workspace});
    ASSERT_FALSE(player.empty());
    EXPECT_TRUE(std::equal(player.begin(), player.end(), memory.begin() + code)) << "the player as linked";
    const unsigned at = symbols.at("_" + song_name);
    const std::vector<std::uint8_t> placed = place_song_data(song.data, static_cast<std::uint16_t>(at));
    EXPECT_TRUE(std::equal(placed.begin(), placed.end(), memory.begin() + at)) << "the song as compiled";
}

}  // namespace

// A C program that plays the song with xm2tarv_play, marks the border, plays
// it again with xm2tarv_play_with (once, no key), marks again, and shows that
// its locals on the stack came through: linked at several places, with the
// tables above and below the code, it plays both as the model does.
TEST_F(sdk, a_c_program_plays_the_song_as_the_model_wherever_it_is_linked) {
    const std::vector<std::uint8_t> module = build_module(fixture_song());
    const song_bytes song = convert(module);
    write_song_header(module, "tune");
    test_files::write_text(folder / "main.c", R"(#include "xm2tarv.h"
#include "song.h"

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
    xm2tarv_play_with(&tune, XM2TARV_KEYS(0x7F, 0x00), 0);
    ula = 0x06;
    ula = kept[0];
    ula = kept[1];
    ula = kept[2];
}
)");
    // The last built with SDCC's older convention, all on the stack: the
    // header's entries keep theirs.
    struct placement_case {
        std::uint16_t code, workspace;
        const char* flags;
    };
    for (const placement_case& c : {placement_case{0x8000, 0xF000, ""}, placement_case{0x9123, 0x8000, ""},
                                    placement_case{0xC3F1, 0xB100, " --sdcccall 0"}}) {
        SCOPED_TRACE(c.code);
        const std::vector<std::uint8_t> memory =
            build("main.c", c.code, " -DWORKSPACE=" + std::to_string(c.workspace) + c.flags);
        if (HasFatalFailure()) return;
        expect_linked_bytes(memory, symbols_of(path_of("main.noi")), "tune", song, c.workspace);
        const player_harness::machine_run ran = run_program(memory, c.code);
        ASSERT_TRUE(ran.stopped) << "main did not return";
        const marked_writes split = split_at_marks(ran.writes);
        EXPECT_EQ(split.marks, (std::vector<std::uint8_t>{0x07, 0x06, 0x5A, 0x3C, 0x66}));
        ASSERT_EQ(split.plays.size(), 6u);
        expect_play_is_the_model(split.plays[0], song);
        expect_play_is_the_model(split.plays[1], song);
        for (std::size_t after = 2; after < split.plays.size(); ++after) EXPECT_TRUE(split.plays[after].empty());
    }
}

// The song under the name its file gives, and a workspace off its page stops
// the compilation with the header's message.
TEST_F(sdk, the_song_takes_its_files_name_and_a_workspace_off_a_page_does_not_compile) {
    const std::vector<std::uint8_t> module = build_module(fixture_song());
    ASSERT_TRUE(write_file(path_of("9 lives.xm"), module));
    run(quoted(XM2TARV_TAP_BINARY) + " '9 lives.xm' song.h");
    test_files::write_text(folder / "main.c", "#include \"xm2tarv.h\"\n#include \"song.h\"\n"
                                              "XM2TARV_WORKSPACE(0xF080);\n"
                                              "void main(void) { xm2tarv_play(&song_9_lives); }\n");
    const test_files::process_result result = shell(folder, quoted(sdcc) + " -mz80 -I" + quoted(kit) + " -I. -c main.c");
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.out.find("xm2tarv_workspace_must_start_on_a_256_byte_boundary"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("song_9_lives"), std::string::npos) << "the name is declared: " << result.out;
}

// examples/play_song.c, built as its comment says: it plays the example song
// twice and returns.
TEST_F(sdk, the_c_example_plays_the_example_song) {
    std::ifstream file(examples + "/example.xm", std::ios::binary);
    const std::vector<std::uint8_t> module{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const song_bytes song = convert(module);
    ASSERT_TRUE(write_file(path_of("example.xm"), module));
    run(quoted(XM2TARV_TAP_BINARY) + " example.xm song.h");
    const std::vector<std::uint8_t> memory = build(examples + "/play_song.c", 0x8000);
    if (HasFatalFailure()) return;
    expect_linked_bytes(memory, symbols_of(path_of("main.noi")), "example", song, 0xF000);
    const player_harness::machine_run ran = run_program(memory, 0x8000);
    ASSERT_TRUE(ran.stopped);
    const marked_writes split = split_at_marks(ran.writes);
    ASSERT_EQ(split.plays.size(), 1u);
    // Two plays back to back: the second starts where the first's writes end.
    const std::vector<beeper_write> once = model_writes(song);
    ASSERT_EQ(split.plays[0].size(), 2 * once.size());
    const auto half = split.plays[0].begin() + static_cast<long>(once.size());
    expect_play_is_the_model({split.plays[0].begin(), half}, song);
    expect_play_is_the_model({half, split.plays[0].end()}, song);
}

// examples/play_song.asm, assembled with pasmo as its comment says: it plays
// the example song twice and returns, and its tape carries those bytes.
TEST_F(sdk_assembler, the_assembler_example_plays_the_example_song) {
    std::ifstream file(examples + "/example.xm", std::ios::binary);
    const std::vector<std::uint8_t> module{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const module_image image = make_module_image(module.data(), module.size());
    const conversion converted = convert_module(image, message_sink{});
    ASSERT_FALSE(converted.error);
    test_files::write_text(folder / "example.asm", format_song_source(converted.song));
    const test_files::process_result assembled =
        shell(folder, quoted(XM2TARV_PASMO) + " -I " + quoted(XM2TARV_SOURCE_DIR "/engine") + " -I . --bin " +
                          quoted(examples + "/play_song.asm") + " play_song.bin");
    ASSERT_EQ(assembled.status, 0) << assembled.out;
    const std::vector<std::uint8_t> binary = read_bytes(path_of("play_song.bin"));
    std::vector<std::uint8_t> memory(0x10000, 0);
    ASSERT_LE(binary.size(), 0x8000u);
    std::copy(binary.begin(), binary.end(), memory.begin() + 0x8000);
    const player_harness::machine_run ran = run_program(memory, 0x8000);
    ASSERT_TRUE(ran.stopped);
    const song_bytes song{assemble_song_data(converted.song), row_ticks_for(converted.song.tempo_word)};
    const std::vector<beeper_write> once = model_writes(song);
    ASSERT_EQ(ran.writes.size(), 2 * once.size());
    expect_play_is_the_model({ran.writes.begin(), ran.writes.begin() + static_cast<long>(once.size())}, song);
    expect_play_is_the_model({ran.writes.begin() + static_cast<long>(once.size()), ran.writes.end()}, song);

    // The tape its comment makes: a BASIC loader, then these bytes as code at #8000.
    const test_files::process_result taped =
        shell(folder, quoted(XM2TARV_PASMO) + " -I " + quoted(XM2TARV_SOURCE_DIR "/engine") + " -I . --tapbas " +
                          quoted(examples + "/play_song.asm") + " play_song.tap");
    ASSERT_EQ(taped.status, 0) << taped.out;
    const std::vector<std::uint8_t> tape = read_bytes(path_of("play_song.tap"));
    std::vector<std::vector<std::uint8_t>> blocks;
    for (std::size_t at = 0; at + 2 <= tape.size();) {
        const std::size_t length = tape[at] | static_cast<std::size_t>(tape[at + 1]) << 8;
        ASSERT_LE(at + 2 + length, tape.size());
        blocks.emplace_back(tape.begin() + static_cast<long>(at + 2), tape.begin() + static_cast<long>(at + 2 + length));
        at += 2 + length;
    }
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0][1], 0) << "a program";
    EXPECT_EQ(blocks[2][1], 3) << "then code";
    EXPECT_EQ(blocks[2][14] | blocks[2][15] << 8, 0x8000);
    EXPECT_EQ(std::vector<std::uint8_t>(blocks[3].begin() + 1, blocks[3].end() - 1), binary);
}

// The C of the smallest and the largest songs compiles to their bytes: a
// song too short for a step has no blocks at all, and one of 255 blocks
// (2040 bytes of them) has the most.
TEST_F(sdk, songs_of_no_blocks_and_of_255_compile_to_the_players_bytes) {
    converted_song largest{0x1234, {}};
    for (std::size_t b = 0; b < most_usable_blocks; ++b) {
        block codes{};
        for (std::size_t row = 0; row < codes.size(); ++row) codes[row] = static_cast<std::uint8_t>(b + row * 31);
        largest.packed.blocks.blocks.push_back(codes);
        largest.packed.orders.entries.push_back(
            order_entry{static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(most_usable_blocks - 1 - b)});
    }
    const converted_song empty{0x0de7, {}};
    const std::vector<std::uint8_t> largest_data = assemble_song_data(largest);
    const std::vector<std::uint8_t> empty_data = assemble_song_data(empty);
    test_files::write_text(folder / "largest.h", song_c_source(largest_data, "largest", "largest.xm"));
    test_files::write_text(folder / "empty.h", song_c_source(empty_data, "empty", "empty.xm"));
    test_files::write_text(folder / "main.c", "#include \"xm2tarv.h\"\n#include \"largest.h\"\n#include \"empty.h\"\n"
                                              "XM2TARV_WORKSPACE(0xF000);\n"
                                              "void main(void) { xm2tarv_play(&empty); xm2tarv_play(&largest); }\n");
    const std::vector<std::uint8_t> memory = build("main.c", 0x8000);
    if (HasFatalFailure()) return;
    const std::map<std::string, unsigned> symbols = symbols_of(path_of("main.noi"));
    for (const auto& song : {std::make_pair("_largest", &largest_data), std::make_pair("_empty", &empty_data)}) {
        SCOPED_TRACE(song.first);
        ASSERT_EQ(symbols.count(song.first), 1u);
        const unsigned at = symbols.at(song.first);
        const std::vector<std::uint8_t> placed = place_song_data(*song.second, static_cast<std::uint16_t>(at));
        EXPECT_TRUE(std::equal(placed.begin(), placed.end(), memory.begin() + at));
    }
    EXPECT_EQ(empty_data.size(), song_data_size(0, 0));
}

// xm2tarv_play_loop, and xm2tarv_play_with with loop 1, play the song over
// and over: with no key down they never return, and the first two times
// through have the levels of the song written out twice, and its T-states
// up to the step where the loop goes back to the start.
TEST_F(sdk, a_c_program_plays_the_song_over_and_over_with_loop_entries) {
    const std::vector<std::uint8_t> module = build_module(fixture_song());
    const song_bytes song = convert(module);
    write_song_header(module, "tune");
    conversion twice = convert_module(make_module_image(module.data(), module.size()), message_sink{});
    std::vector<order_entry>& orders = twice.song.packed.orders.entries;
    const std::size_t steps = orders.size();
    orders.insert(orders.end(), orders.begin(), orders.end());
    const song_bytes twice_song{assemble_song_data(twice.song), song.row_ticks};
    const std::vector<beeper_write> expected = model_writes(twice_song);
    const std::size_t before_last_step = 2 * (steps - 1) * 8 * song.row_ticks;
    for (const char* call : {"xm2tarv_play_loop(&tune)", "xm2tarv_play_with(&tune, XM2TARV_KEYS(0, 0x1F), 1)"}) {
        SCOPED_TRACE(call);
        test_files::write_text(folder / "main.c", std::string("#include \"xm2tarv.h\"\n#include \"song.h\"\n"
                                                              "XM2TARV_WORKSPACE(0xF000);\n__sfr __at(0xFE) ula;\n"
                                                              "void main(void) { ") +
                                                      call + "; ula = 0x07; }\n");
        const std::vector<std::uint8_t> memory = build("main.c", 0x8000);
        if (HasFatalFailure()) return;
        const player_harness::machine_run ran = run_program(memory, 0x8000, 2 * expected.back().t_state);
        EXPECT_FALSE(ran.stopped) << "returned with no key down";
        const marked_writes split = split_at_marks(ran.writes);
        EXPECT_TRUE(split.marks.empty());
        ASSERT_GT(split.plays[0].size(), expected.size()) << "not played over";
        expect_play_is_the_model({split.plays[0].begin(), split.plays[0].begin() + static_cast<long>(expected.size())},
                                 twice_song, before_last_step);
    }
}
