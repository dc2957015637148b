// The build's hold on player.asm's opening comment: each figure it tells
// users (bytes, a tick, a row start's T-states) is read where it stands and
// worked out from the player, and an edit that makes one untrue, or words a
// sentence so that its figure is no longer found, is named.
#include "tools/player_header.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string player_source() {
    return test_files::read_text(XM2TARV_SOURCE_DIR "/engine/player.asm");
}

// `source` with its first `from` made `to`; the test fails if it is not there.
std::string edited(std::string source, const std::string& from, const std::string& to) {
    const std::size_t at = source.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) source.replace(at, from.size(), to);
    return source;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace

TEST(player_header, the_comment_as_written_agrees_and_survives_its_lines_breaking_elsewhere) {
    const std::string source = player_source();
    EXPECT_EQ(joined(player_header_faults(source)), "");
    // The same sentence broken at another word, with other spacing.
    const std::string rebroken = edited(source, "Each row start costs 203 to 590 T-states besides its\n; ticks",
                                        "Each row start costs 203\n;    to 590 T-states   besides its ticks");
    EXPECT_EQ(joined(player_header_faults(rebroken)), "");
}

TEST(player_header, a_figure_stated_otherwise_is_named_with_the_players) {
    struct edit {
        const char* from;
        const char* to;
        const char* fault;  // a part of the line that must name it
    };
    const edit edits[] = {
        {"the code: 921 bytes", "the code: 920 bytes",
         "says 920 in \"the code: {} bytes, anywhere\", where the player has 921"},
        {"(2314 bytes at most)", "(2313 bytes at most)", "where the player has 2314"},
        {"#0de7 ;", "#0800 ;", "says 1346 in \"to size the tables to ({} bytes here)\""},
        {"a tick is 59 T-states", "a tick is 58 T-states", "where the player has 59"},
        {"203 with no code changing", "204 with no code changing", "where the player has 203"},
        {"243 to 287", "243 to 286", "says 286 in \"{} to {} in the even rows\""},
        {"212 for a hit", "213 for a hit", "where the player has 212"},
        {"579 at most", "590 at most", "where the player has 579"},
        {"and 590 where", "and 579 where", "where the player has 590"},
        {"costs 203 to 590", "costs 203 to 591", "where the player has 590"},
        {"60 T-states more for the joystick", "61 T-states more for the joystick", "where the player has 60"},
        {"row costs 41", "row costs 42", "where the player has 41"},
        {"the largest list, 1024 bytes", "the largest list, 1026 bytes", "where the player has 1024"},
    };
    const std::string source = player_source();
    for (const edit& e : edits) {
        const std::vector<std::string> faults = player_header_faults(edited(source, e.from, e.to));
        ASSERT_EQ(faults.size(), 1u) << e.to << "\n" << joined(faults);
        EXPECT_NE(faults[0].find(e.fault), std::string::npos) << faults[0];
    }
}

TEST(player_header, a_sentence_whose_figure_is_no_longer_found_is_named) {
    const std::string source = player_source();
    const std::vector<std::string> reworded =
        player_header_faults(edited(source, "hit's end inside its row costs", "hit's end inside its row takes"));
    ASSERT_EQ(reworded.size(), 1u) << joined(reworded);
    EXPECT_NE(reworded[0].find("no longer says \"The hit's end inside its row costs {}.\""), std::string::npos);
    // A figure that is not a number is not one.
    const std::vector<std::string> spelt = player_header_faults(edited(source, "212 for a hit", "many for a hit"));
    ASSERT_EQ(spelt.size(), 1u) << joined(spelt);
    EXPECT_NE(spelt[0].find("no longer says \"{} for a hit\""), std::string::npos);
    // Below the opening comment, the same words do not count.
    const std::vector<std::string> moved = player_header_faults(
        edited(edited(source, "the code: 921 bytes, anywhere", "the code, anywhere"), "\ntarv_player_start:",
               "\n; the code: 921 bytes, anywhere\ntarv_player_start:"));
    ASSERT_EQ(moved.size(), 1u) << joined(moved);
    EXPECT_NE(moved[0].find("no longer says \"the code: {} bytes, anywhere\""), std::string::npos);
}

TEST(player_header, the_readme_and_the_c_header_state_the_players_figures) {
    const std::string guide = test_files::read_text(XM2TARV_SOURCE_DIR "/README.md");
    const std::string header = test_files::read_text(XM2TARV_SOURCE_DIR "/engine/xm2tarv.h");
    EXPECT_EQ(joined(player_guide_faults(guide)), "");
    EXPECT_EQ(joined(c_header_faults(header)), "");
    // Each text's check reads its own words: a figure changed there is named.
    const std::vector<std::string> guide_faults =
        player_guide_faults(edited(guide, "203 for a row", "205 for a row"));
    ASSERT_EQ(guide_faults.size(), 1u) << joined(guide_faults);
    EXPECT_NE(guide_faults[0].find("the README says 205"), std::string::npos) << guide_faults[0];
    const std::vector<std::string> sized = player_guide_faults(edited(guide, "`#0de7`, 2314", "`#0800`, 2314"));
    ASSERT_EQ(sized.size(), 1u) << joined(sized);
    EXPECT_NE(sized[0].find("says 1346"), std::string::npos) << sized[0];
    const std::vector<std::string> header_faults =
        c_header_faults(edited(header, "and the joystick 60", "and the joystick 70"));
    ASSERT_EQ(header_faults.size(), 1u) << joined(header_faults);
    EXPECT_NE(header_faults[0].find("the C header says 70"), std::string::npos) << header_faults[0];
}
