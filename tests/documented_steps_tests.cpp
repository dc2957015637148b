// Every command the README and the manual pages give for the kit, and every
// example program's build and start steps, read out of the documents and
// run exactly as written, each document's in a fresh folder holding what
// the kit installs and the example song under the names the commands use.
// An example's program is then started from BASIC on z80ex as its steps
// say, on a freshly booted ROM (Debian's free one), CLEAR included, and
// must play the song as the model does and come back to BASIC, with RAMTOP
// below it and its stack in uncontended memory below the player's tables.
// Besides, the README and the manual page name and count the header's functions.
#include "convert/conversion.h"
#include "engine/engine.h"
#include "machine_files/machine_file_reader.h"
#include "tests/basic_session.h"
#include "tests/sdk_support.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using sdk_support::shell;
using test_files::quoted;

namespace {

const std::filesystem::path source_dir = XM2TARV_SOURCE_DIR;
const char* const rom_path = "/usr/share/spectrum-roms/opense.rom";

// The kit's tools: a documented line that starts with one is a command.
const char* const kit_tools[] = {"xm2tarv-tap", "pasmo", "sjasmplus", "sdcc", "sdasz80", "makebin"};

bool starts_with_tool(const std::string& line) {
    const std::string first = line.substr(0, line.find(' '));
    return std::find(std::begin(kit_tools), std::end(kit_tools), first) != std::end(kit_tools);
}

// A command names a file (a word with a dot that is not an option's).
bool names_a_file(const std::string& command) {
    std::istringstream words(command);
    std::string word;
    words >> word;
    while (words >> word) {
        if (std::regex_match(word, std::regex(R"([A-Za-z0-9_./-]+\.[A-Za-z0-9]+)")) && word[0] != '-') return true;
    }
    return false;
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

// The README's commands for the kit, from its section on the Spectrum (and
// the C program within it): each line of a code block that starts with a
// tool, its trailing # comment left off, and each `span` of the prose that
// is a whole command naming a file.
std::vector<std::string> readme_commands() {
    std::istringstream text(test_files::read_text(source_dir / "README.md"));
    std::vector<std::string> commands;
    bool in_section = false;
    for (std::string line; std::getline(text, line);) {
        if (line.rfind("## ", 0) == 0) in_section = line == "## Playing it on a Spectrum";
        if (!in_section) continue;
        if (line.rfind("    ", 0) == 0 && starts_with_tool(trimmed(line))) {
            commands.push_back(trimmed(line.substr(0, line.find(" #"))));
            continue;
        }
        const std::regex span("`([^`]+)`");
        for (std::sregex_iterator m(line.begin(), line.end(), span), end; m != end; ++m) {
            const std::string inside = (*m)[1];
            if (starts_with_tool(inside) && names_a_file(inside)) commands.push_back(inside);
        }
    }
    return commands;
}

// A manual page's commands: its examples' "$ " lines, and the bold lines
// that are a whole command of the kit naming a file; troff's \- read as -.
std::vector<std::string> manual_commands(const std::filesystem::path& page) {
    std::istringstream text(test_files::read_text(page));
    std::vector<std::string> commands;
    for (std::string line; std::getline(text, line);) {
        std::string plain = std::regex_replace(line, std::regex(R"(\\-)"), "-");
        if (plain.rfind("$ ", 0) == 0) {
            commands.push_back(plain.substr(2));
            continue;
        }
        std::smatch bold;
        if (std::regex_match(plain, bold, std::regex(R"re(\.BR? "?([^"]+)"?.*)re"))) {
            const std::string inside = trimmed(bold[1]);
            if (starts_with_tool(inside) && names_a_file(inside)) commands.push_back(inside);
        }
    }
    return commands;
}

// One way an example program's comment gives to build and start it.
struct documented_way {
    std::vector<std::string> build;   // commands
    std::vector<std::string> start;   // BASIC lines, and "(load FILE at ADDRESS ...)"
    std::string tape;                 // or the tape the prose says to load
};

// The ways in an example's leading comment: its steps are the lines
// indented past its prose (a command's line that ends in \ going on in
// the next); a block of commands begins a way, a block of
// BASIC after it starts that way, and a way with none starts by loading
// the tape its prose names.
std::vector<documented_way> example_ways(const std::filesystem::path& example) {
    std::istringstream text(test_files::read_text(example));
    std::vector<std::pair<std::size_t, std::string>> lines;  // indent, text
    bool in_c_comment = false;
    for (std::string line; std::getline(text, line);) {
        std::string inside;
        if (in_c_comment) {
            inside = line;
        } else if (line.rfind("/*", 0) == 0) {
            inside = "  " + line.substr(2);
            in_c_comment = true;
        } else if (line.rfind(";", 0) == 0) {
            inside = line.substr(1);
        } else if (!lines.empty()) {
            break;
        } else {
            continue;
        }
        const std::size_t end = inside.find("*/");
        if (end != std::string::npos) inside.erase(end);
        const std::size_t indent = inside.find_first_not_of(' ');
        lines.emplace_back(indent == std::string::npos ? 0 : indent, trimmed(inside));
        if (end != std::string::npos) break;
    }
    std::size_t prose = ~std::size_t{0};
    for (const auto& line : lines) {
        if (!line.second.empty()) prose = std::min(prose, line.first);
    }
    std::vector<documented_way> ways;
    bool in_steps = false;
    for (const auto& [indent, line] : lines) {
        const bool step = !line.empty() && indent > prose + 1;
        // A command that ends in \ goes on in the next line, for the shell as written.
        if (step && in_steps && !ways.back().build.back().empty() && ways.back().build.back().back() == '\\') {
            ways.back().build.back() += "\n" + line;
            continue;
        }
        if (step && starts_with_tool(line)) {
            if (!in_steps) ways.emplace_back();
            ways.back().build.push_back(line);
        } else if (step && !ways.empty()) {
            ways.back().start.push_back(line);
        } else if (!ways.empty() && ways.back().start.empty()) {
            std::smatch tape;
            if (std::regex_search(line, tape, std::regex(R"(load (\S+\.tap))"))) ways.back().tape = tape[1];
        }
        in_steps = step && starts_with_tool(line);
    }
    return ways;
}

class documented_steps : public test_files::scratch_folder {
protected:
    // The tools on the PATH, as an installed kit has them.
    std::string path_prelude() const {
        std::string path = std::filesystem::path(XM2TARV_TAP_BINARY).parent_path().string();
        const char* sjasmplus = std::getenv("SJASMPLUS");
        if (sjasmplus != nullptr && *sjasmplus != '\0') path += ":" + std::filesystem::path(sjasmplus).parent_path().string();
        return "export PATH=" + test_files::quoted(path) + ":\"$PATH\" && ";
    }
    // A fresh folder holding the kit and, under every .xm name the
    // commands give, the example song.
    std::filesystem::path fresh_folder(const std::string& name, const std::vector<std::string>& commands,
                                       const std::vector<std::filesystem::path>& kit) {
        const std::filesystem::path made = folder / name;
        std::filesystem::create_directories(made);
        for (const std::filesystem::path& file : kit) std::filesystem::copy_file(file, made / file.filename());
        for (const std::string& command : commands) {
            std::istringstream words(command);
            for (std::string word; words >> word;) {
                if (word.size() > 3 && word.compare(word.size() - 3, 3, ".xm") == 0 && !std::filesystem::exists(made / word)) {
                    std::filesystem::create_directories((made / word).parent_path());
                    std::filesystem::copy_file(source_dir / "examples/example.xm", made / word);
                }
            }
        }
        return made;
    }
    void run_all(const std::filesystem::path& where, const std::vector<std::string>& commands) {
        for (const std::string& command : commands) {
            const test_files::process_result ran = shell(where, path_prelude() + command);
            EXPECT_EQ(ran.status, 0) << command << "\n" << ran.out;
        }
    }
    std::vector<std::filesystem::path> kit() const {
        return {source_dir / "engine/player.asm", source_dir / "engine/xm2tarv.h",
                std::filesystem::path(XM2TARV_SDCC_KIT) / "xm2tarv_module.s"};
    }
};

// The code header's start address on a tape: where LOAD "" CODE puts it.
std::uint16_t tape_code_start(const std::vector<std::uint8_t>& tape) {
    const std::optional<std::vector<machine_files::tape_block>> blocks = machine_files::read_tape_blocks(tape);
    if (!blocks) return 0;
    for (const machine_files::tape_block& block : *blocks) {
        if (block.flag == 0 && block.data.size() == 17 && block.data[0] == 3) {
            return static_cast<std::uint16_t>(block.data[13] | block.data[14] << 8);
        }
    }
    return 0;
}

// Where the example's player has its tables: the placed C player's, or
// the player_workspace the assembler's example sets.
unsigned tables_of(const std::filesystem::path& where, const std::filesystem::path& example) {
    if (std::filesystem::exists(where / "xm2tarv_player.c")) {
        const auto player = machine_files::read_c_player(test_files::read_text(where / "xm2tarv_player.c"));
        return player ? player->workspace : 0;
    }
    std::smatch set;
    const std::string text = test_files::read_text(example);
    if (!std::regex_search(text, set, std::regex(R"(player_workspace equ #([0-9a-f]+))"))) return 0;
    return static_cast<unsigned>(std::stoul(set[1], nullptr, 16));
}

// BASIC as typed on the free ROM, which takes words letter by letter.
std::string typed_form(const std::string& line) {
    std::string typed = line;
    for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return typed;
}

}  // namespace

// Each of the README's commands for the kit and each manual page's, in
// order, in a fresh folder: every one succeeds.
TEST_F(documented_steps, every_command_the_readme_and_the_manual_pages_give_runs_as_written) {
    if (std::string(XM2TARV_SDCC).empty()) GTEST_SKIP() << "sdcc and sdasz80 are not installed (Debian: sdcc)";
    const std::vector<std::string> readme = readme_commands();
    EXPECT_GE(readme.size(), 6u) << "the README's commands were not found";
    SCOPED_TRACE("README.md");
    run_all(fresh_folder("readme", readme, kit()), readme);
    for (const char* page : {"doc/xm2tarv.1", "doc/xm2tarv-preview.1", "doc/xm2tarv-tap.1"}) {
        SCOPED_TRACE(page);
        const std::vector<std::string> commands = manual_commands(source_dir / page);
        run_all(fresh_folder(std::filesystem::path(page).filename().string(), commands, kit()), commands);
    }
}

// Each example program, built each way its comment gives and started as it
// says on a freshly booted 48K, plays the song write for write as the model
// (once per call it makes) and comes back to BASIC; BASIC's RAMTOP lies
// below it, and its stack in uncontended memory below the player's tables.
TEST_F(documented_steps, every_example_program_builds_and_plays_from_basic_as_its_steps_say) {
    if (std::string(XM2TARV_SDCC).empty()) GTEST_SKIP() << "sdcc and sdasz80 are not installed (Debian: sdcc)";
    if (!std::filesystem::exists(rom_path)) GTEST_SKIP() << "no free ROM (Debian: opense-basic)";
    const std::string rom_text = test_files::read_text(rom_path);
    const std::vector<std::uint8_t> rom(rom_text.begin(), rom_text.end());
    const sdk_support::song_bytes song = sdk_support::convert(sdk_support::read_bytes(source_dir / "examples/example.xm"));
    const std::size_t one_play = sdk_support::model_writes(song).size();
    struct example_case {
        const char* file;
        std::size_t plays;  // the calls of the player it makes
    };
    for (const example_case& example : {example_case{"play_song.asm", 1}, example_case{"play_song.c", 2}}) {
        const std::vector<documented_way> ways = example_ways(source_dir / "examples" / example.file);
        ASSERT_FALSE(ways.empty()) << example.file << ": no steps found";
        for (std::size_t w = 0; w < ways.size(); ++w) {
            const documented_way& way = ways[w];
            SCOPED_TRACE(std::string(example.file) + ", way " + std::to_string(w + 1) + ": " + way.build.back());
            if (way.build.back().rfind("sjasmplus", 0) == 0 && std::getenv("SJASMPLUS") == nullptr) continue;
            const std::filesystem::path where =
                fresh_folder(std::string(example.file) + std::to_string(w), way.build,
                             {source_dir / "examples" / example.file, source_dir / "engine/player.asm",
                              source_dir / "engine/xm2tarv.h"});
            run_all(where, way.build);
            if (HasFailure()) return;
            basic_session::session session;
            session.rom = rom;
            if (!way.tape.empty()) {
                session.tape = sdk_support::read_bytes(where / way.tape);
                session.steps.push_back({"load \"\"", 0, {}});
                session.program = tape_code_start(session.tape);
            }
            for (const std::string& line : way.start) {
                std::smatch load;
                std::smatch usr;
                if (std::regex_search(line, load, std::regex(R"(^\(load (\S+) at (\d+))"))) {
                    session.steps.push_back({"", static_cast<std::uint16_t>(std::stoul(load[2])),
                                             sdk_support::read_bytes(where / load[1].str())});
                    continue;
                }
                session.steps.push_back({typed_form(line), 0, {}});
                if (std::regex_search(line, usr, std::regex(R"(USR (\d+))"))) {
                    session.program = static_cast<std::uint16_t>(std::stoul(usr[1]));
                }
            }
            ASSERT_FALSE(session.steps.empty()) << "no start steps";
            ASSERT_NE(session.program, 0) << "no program to start";
            const basic_session::outcome ran = basic_session::run(session);
            ASSERT_TRUE(ran.entered) << "the program never started";
            EXPECT_TRUE(ran.returned) << "BASIC never came back";
            EXPECT_LT(ran.ramtop, session.program) << "RAMTOP above the program: BASIC's stack lies in it";
            EXPECT_GE(ran.lowest_sp, uncontended_start) << "the stack in contended memory";
            EXPECT_LT(ran.highest_sp, tables_of(where, source_dir / "examples" / example.file))
                << "the stack in the player's tables";
            ASSERT_EQ(ran.writes.size(), example.plays * one_play);
            for (std::size_t play = 0; play < example.plays; ++play) {
                sdk_support::expect_play_is_the_model(
                    {ran.writes.begin() + static_cast<long>(play * one_play),
                     ran.writes.begin() + static_cast<long>((play + 1) * one_play)},
                    song);
            }
        }
    }
}

// The README's C section and the manual page name every function xm2tarv.h
// declares, and where the README counts them, it counts them all.
TEST(documented_functions, the_readme_and_the_manual_page_name_and_count_the_headers_functions) {
    const std::string header = test_files::read_text(source_dir / "engine/xm2tarv.h");
    std::vector<std::string> declared;
    const std::regex declaration(R"(\nvoid (xm2tarv_\w+)\()");
    for (std::sregex_iterator m(header.begin(), header.end(), declaration), end; m != end; ++m) declared.push_back((*m)[1]);
    ASSERT_GE(declared.size(), 4u) << "the header's functions were not found";
    const std::string readme = test_files::read_text(source_dir / "README.md");
    const std::size_t c_from = readme.find("### In a C program");
    ASSERT_NE(c_from, std::string::npos);
    const std::string c_section = readme.substr(c_from, readme.find("\n## ", c_from) - c_from);
    const std::string manual = std::regex_replace(test_files::read_text(source_dir / "doc/xm2tarv-tap.1"),
                                                  std::regex(R"(\\-)"), "-");
    for (const std::string& name : declared) {
        EXPECT_NE(c_section.find("`" + name + "`"), std::string::npos) << name << " is not in the README's C section";
        EXPECT_NE(manual.find(name), std::string::npos) << name << " is not in xm2tarv-tap.1";
    }
    const char* const numbers[] = {"one", "two", "three", "four", "five", "six", "seven", "eight"};
    const std::regex counted(R"(\b(\w+) functions\b)");
    for (std::sregex_iterator m(c_section.begin(), c_section.end(), counted), end; m != end; ++m) {
        const auto number = std::find(std::begin(numbers), std::end(numbers), (*m)[1].str());
        if (number == std::end(numbers)) continue;
        EXPECT_EQ(static_cast<std::size_t>(number - std::begin(numbers)) + 1, declared.size()) << (*m)[0];
    }
}
