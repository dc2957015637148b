// The names --label gives a song: each kind it takes is assembled with the
// player in pasmo and sjasmplus (plain and --dirbol) and compiled with
// xm2tarv.h in SDCC; each kind it refuses is one error line and no file,
// and the output under such a name really is rejected by one of the tools.
// sjasmplus is found through SJASMPLUS, SDCC through the build; without
// them their cases are skipped.
#include "convert/conversion.h"
#include "convert/label_names.h"
#include "engine/engine.h"
#include "builder/module_builder.h"
#include "output/song_writer.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using test_files::quoted;

// ".asm", ".h": every output --label names the song in, as the outputs' table has them.
std::vector<std::string> label_outputs() {
    std::vector<std::string> extensions;
    for (const tap_output_spec* output_row = tap_outputs_begin(); output_row != tap_outputs_end(); ++output_row) {
        if (output_row->takes_label) extensions.push_back(std::string(".") + output_row->extension);
    }
    return extensions;
}

std::string sjasmplus_path() {
    const char* path = std::getenv("SJASMPLUS");
    return path != nullptr && std::filesystem::exists(path) ? path : "";
}

std::vector<std::uint8_t> tune_module() {
    using namespace xm_builder;
    module_spec song;
    song.channels = 2;
    song.orders = {0};
    song.patterns = {empty_pattern(16, 2)};
    set_cell(song.patterns[0], 0, 0, note_cell(xm_note(4, 0)));
    set_cell(song.patterns[0], 5, 1, hit_cell());
    return build_module(song);
}

class label_names : public test_files::scratch_folder {
protected:
    void SetUp() override {
        scratch_folder::SetUp();
        test_files::write_bytes(folder / "song.xm", tune_module());
    }
    test_files::process_result tap(const std::string& arguments) {
        return test_files::run_program(XM2TARV_TAP_BINARY, folder, arguments);
    }
    // The tools that reject a program playing the song under `name`: its
    // .asm with the player, in each assembler at hand; its .h with
    // xm2tarv.h, in SDCC. The sources are written by the library, so that a
    // name the command line refuses can be tried too.
    std::vector<std::string> rejecting_tools(const std::string& name) {
        const std::vector<std::uint8_t> module = tune_module();
        const conversion converted = convert_module(make_module_image(module.data(), module.size()), message_sink{});
        const std::filesystem::path tools = folder / "tools";
        std::filesystem::create_directories(tools);
        test_files::write_text(tools / (name + ".asm"), format_song_source(converted.song, song_labels_named(name)));
        test_files::write_text(tools / (name + ".h"), song_c_source(assemble_song_data(converted.song), name));
        test_files::write_text(tools / "program.asm", "player_workspace equ #f000\n\torg #8000\n\tld hl," + name +
                                                           "\n\tcall play\n\tret\n\tinclude \"" XM2TARV_SOURCE_DIR
                                                           "/engine/player.asm\"\n\tinclude \"" + name + ".asm\"\n");
        test_files::write_text(tools / "program.c", "#include \"xm2tarv.h\"\n#include \"" + name +
                                                         ".h\"\nvoid main(void) { xm2tarv_play(&" + name + "); }\n");
        std::vector<std::string> rejecting;
        const auto try_tool = [&](const std::string& tool, const std::string& binary, const std::string& arguments) {
            const test_files::process_result run = test_files::run_program(binary, tools, arguments);
            const std::string said = run.out + run.err;
            if (run.status != 0 || said.find("arning") != std::string::npos) rejecting.push_back(tool + ": " + said);
        };
        try_tool("pasmo", XM2TARV_PASMO, "--bin program.asm program.bin");
        if (!sjasmplus_path().empty()) {
            try_tool("sjasmplus", sjasmplus_path(), "--nologo --msg=war --raw=program.bin program.asm");
            try_tool("sjasmplus --dirbol", sjasmplus_path(), "--nologo --msg=war --dirbol --raw=program.bin program.asm");
        }
        if (!std::string(XM2TARV_SDCC).empty()) {
            for (const char* standard : {"", " --std-c2x"}) {
                try_tool(std::string("sdcc") + standard, XM2TARV_SDCC,
                         "-mz80 --reserve-regs-iy" + std::string(standard) + " -I" +
                             quoted(XM2TARV_SOURCE_DIR "/engine") + " -c program.c");
            }
        }
        std::filesystem::remove_all(tools);
        return rejecting;
    }
};

}  // namespace

// Every kind of name --label takes gives a source and a header that every
// tool takes with the player: lower and upper case, digits, inner and
// trailing underscores, the longest, and names that only resemble an
// assembler's or C's words or the player's.
TEST_F(label_names, every_kind_of_name_taken_is_one_each_tool_takes) {
    if (sjasmplus_path().empty()) std::printf("sjasmplus not found (set SJASMPLUS to its path): pasmo only\n");
    for (const char* name : {"tune", "Title2", "T", "song_of_the_sea_", "a_name_of_thirty_two_characters_", "ldir2",
                             "LD_", "Int", "iff", "hla", "player", "tarvx", "blocks"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(label_name_error(name).has_value());
        for (const std::string& extension : label_outputs()) {
            const test_files::process_result made =
                tap(std::string("--label ") + name + " song.xm " + name + extension);
            EXPECT_EQ(made.status, 0) << made.out;
            std::filesystem::remove(folder / (std::string(name) + extension));
        }
        EXPECT_EQ(rejecting_tools(name), std::vector<std::string>{});
    }
}

// Each kind of name it refuses is one line, status 255, no file: and each
// is one the output could not use, rejected (or warned of) by one of the
// tools at least.
TEST_F(label_names, every_kind_of_name_refused_is_one_a_tool_rejects) {
    struct refused_case {
        const char* what;
        const char* name;
        bool tools_reject;  // false for the names kept back by rule: C's file scope and pasmo's --alocal
                            // for a leading underscore, the player's prefix for its labels to come
    };
    const refused_case cases[] = {
        {"a register", "hl", true},          {"a register pair, in capitals", "AF", true},
        {"an index half", "ixl", true},      {"a condition", "nz", true},
        {"an instruction", "ld", true},      {"an instruction, in capitals", "LDIR", true},
        {"pasmo's directive", "org", true},  {"pasmo's equ", "equ", true},
        {"pasmo's proc", "proc", true},      {"a macro", "macro", true},
        {"data", "db", true},                {"a condition directive", "if", true},
        {"sjasmplus's directive", "savetap", true}, {"sjasmplus's module", "module", true},
        {"an operator", "mod", true},        {"an operator word", "high", true},
        {"a C keyword", "int", true},        {"C's for", "for", true},
        {"C's const", "const", true},        {"C's void", "void", true},
        {"C's return", "return", true},      {"C2X's bool", "bool", true},
        {"SDCC's own", "__at", true},        {"a leading underscore", "_tune", false},
        {"the player's entry", "play", true}, {"the player's label", "tarv_window", true},
        {"the header's function", "xm2tarv_play", true}, {"its blocks under the player's prefix", "tarv", false},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<run_error> error = label_name_error(c.name);
        ASSERT_TRUE(error.has_value());
        for (const std::string& extension : label_outputs()) {
            const test_files::process_result refused = tap(std::string("--label ") + c.name + " song.xm out" + extension);
            EXPECT_EQ(refused.status, 255);
            EXPECT_EQ(refused.out, error->message);
            EXPECT_EQ(test_files::folder_entries(folder), std::vector<std::string>{"song.xm"});
        }
        EXPECT_EQ(std::count(error->message.begin(), error->message.end(), '\n'), 1);
        // sjasmplus's own directives are refused by sjasmplus alone.
        const bool sjasmplus_only = std::string(c.name) == "savetap" || std::string(c.name) == "module";
        if (c.tools_reject && (!sjasmplus_only || !sjasmplus_path().empty())) {
            EXPECT_NE(rejecting_tools(c.name), std::vector<std::string>{}) << c.name;
        }
    }
}
