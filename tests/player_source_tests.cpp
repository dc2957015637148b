// The player's source in a program of one's own: what pasmo and sjasmplus
// make of it, and the placements they refuse. sjasmplus is found through
// the SJASMPLUS environment variable; without it its cases are skipped.
#include "engine/engine.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// An assembler's run over one source: its status, what it printed, and
// the bytes it wrote.
struct assembly {
    int status = -1;
    std::string messages;
    std::vector<std::uint8_t> bytes;
};

// The assemblers at hand: pasmo always (the build needs it), sjasmplus when
// SJASMPLUS names it.
std::string sjasmplus_path() {
    const char* path = std::getenv("SJASMPLUS");
    return path != nullptr && std::filesystem::exists(path) ? path : "";
}

enum class assembler { pasmo, sjasmplus };

class player_source : public test_files::scratch_folder {
protected:
    // Assembles `source` (written to a file in the folder) into a flat binary.
    assembly assemble(assembler which, const std::string& source) {
        test_files::write_text(folder / "program.asm", source);
        std::filesystem::remove(folder / "program.bin");
        const std::string binary = which == assembler::pasmo ? std::string(XM2TARV_PASMO) : sjasmplus_path();
        const std::string arguments = which == assembler::pasmo
                                          ? "--bin program.asm program.bin"
                                          : "--nologo --msg=err --raw=program.bin program.asm";
        const test_files::process_result run = test_files::run_program(binary, folder, arguments);
        assembly result{run.status, run.out + run.err, {}};
        if (std::filesystem::exists(folder / "program.bin")) {
            const std::string text = test_files::read_text(folder / "program.bin");
            result.bytes.assign(text.begin(), text.end());
        }
        return result;
    }
    // The assemblers to run: sjasmplus only where it is found.
    std::vector<assembler> assemblers() const {
        std::vector<assembler> found{assembler::pasmo};
        if (!sjasmplus_path().empty()) found.push_back(assembler::sjasmplus);
        return found;
    }
};

std::string player_at(unsigned code, unsigned workspace) {
    return "player_workspace equ " + std::to_string(workspace) + "\n\torg " + std::to_string(code) +
           "\n\tinclude \"" XM2TARV_SOURCE_DIR "/engine/player.asm\"\n";
}

const char* name_of(assembler which) {
    return which == assembler::pasmo ? "pasmo" : "sjasmplus";
}

}  // namespace

TEST_F(player_source, assembles_to_the_same_bytes_in_pasmo_and_sjasmplus) {
    if (sjasmplus_path().empty()) GTEST_SKIP() << "sjasmplus not found: set SJASMPLUS to its path";
    for (const player_placement placement : {player_placement{0x8000, 0xF000}, player_placement{0xC000, 0x8000}}) {
        SCOPED_TRACE(placement.code);
        for (const assembler which : assemblers()) {
            SCOPED_TRACE(name_of(which));
            const assembly made = assemble(which, player_at(placement.code, placement.workspace));
            EXPECT_EQ(made.status, 0) << made.messages;
            EXPECT_EQ(made.bytes, player_code_at(placement));
        }
    }
}

TEST_F(player_source, tables_off_a_page_past_the_top_or_over_the_code_stop_the_assembly) {
    struct placement_case {
        const char* what;
        unsigned code, workspace;
        const char* message;
    };
    const placement_case cases[] = {
        {"off a page", 0x8000, 0xF080, "player_workspace must lie on a 256-byte boundary"},
        {"past #FFFF", 0x8000, 0xFA00, "the tables at player_workspace must end by #FFFF"},
        {"over the code's start", 0x8000, 0x7C00, "the tables at player_workspace must not overlap the code"},
        {"over the code's end", 0x8000, 0x8300, "the tables at player_workspace must not overlap the code"},
        {"the code inside them", 0x9100, 0x9000, "the tables at player_workspace must not overlap the code"},
    };
    for (const assembler which : assemblers()) {
        SCOPED_TRACE(name_of(which));
        for (const placement_case& c : cases) {
            SCOPED_TRACE(c.what);
            const assembly made = assemble(which, player_at(c.code, c.workspace));
            EXPECT_NE(made.status, 0);
            EXPECT_NE(made.messages.find(c.message), std::string::npos) << made.messages;
        }
        // Just clear of the code, on either side, assembles.
        const unsigned end = 0x8000 + static_cast<unsigned>(player_size());
        for (const unsigned workspace : {(end + 0xFF) & 0xFF00u, 0x8000 - ((static_cast<unsigned>(player_workspace_size()) + 0xFF) & 0xFF00u)}) {
            SCOPED_TRACE(workspace);
            const assembly made = assemble(which, player_at(0x8000, workspace));
            EXPECT_EQ(made.status, 0) << made.messages;
        }
    }
}
