// The preview's report: its three fixed lines, and one line for each thing
// in the module that the engine will not play.
#include "preview/preview.h"

#include "tests/module_builder.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace xm_builder;

namespace {

std::string report_of(const std::vector<std::uint8_t>& module) {
    const module_image image = make_module_image(module.data(), module.size());
    const conversion converted = convert_module(image, message_sink{});
    EXPECT_FALSE(converted.error);
    std::string text;
    for (const std::string& line : preview_report(image, plan_preview(converted.song, longest_preview_samples, *machine_named("ideal")))) {
        text += line;
    }
    return text;
}

}  // namespace

TEST(preview_report, names_everything_the_engine_will_not_play) {
    const module_spec song = every_report_finding_song();
    EXPECT_EQ(report_of(build_module(song)),
              "Length: 0:02.9 (24 rows of 120.0 ms)\n"
              "Blocks: 5 of 255\n"
              "Song data: 51 bytes\n"
              "Machine: ideal, the engine's units: 59 T-states a tick at 3.5 MHz, no pauses\n"
              "Silent notes: 2 in channel 0 or 1 with an instrument other than 1, first (pos:00 ptn:#00 row:01 chn:0)\n"
              "Unplayed notes: 1 in channels 2 and up that are not hits, first (pos:00 ptn:#00 row:03 chn:2)\n"
              "Out of tune: 2 notes more than 50 cents off their pitch, worst +304 cents, first (pos:00 ptn:#00 "
              "row:04 chn:0)\n"
              "Ignored speed: 2 speed or tempo commands, first (pos:01 ptn:#01 row:02 chn:3); the whole song plays "
              "at tempo 6 and BPM 125\n"
              "Ignored effects: 2 cells in channel 0 or 1 with a volume or an effect the engine lacks, first "
              "(pos:00 ptn:#00 row:0a chn:1)\n"
              "Dropped rows: the last 4 rows, after the last whole step of 8\n");
}

TEST(preview_report, a_song_the_engine_plays_whole_says_so) {
    const std::string text = test_files::read_text(std::filesystem::path(XM2TARV_SOURCE_DIR) / "examples/example.xm");
    EXPECT_EQ(report_of(std::vector<std::uint8_t>(text.begin(), text.end())),
              "Length: 0:15.4 (128 rows of 120.0 ms)\n"
              "Blocks: 15 of 255\n"
              "Song data: 157 bytes\n"
              "Machine: ideal, the engine's units: 59 T-states a tick at 3.5 MHz, no pauses\n"
              "Nothing in the song that the engine will not play\n");
}

TEST(preview_report, lengths_round_to_tenths_and_carry_into_minutes) {
    struct length_case {
        std::uint64_t row_ticks;
        std::size_t steps;
        const char* line;
    };
    // 8 rows of 444619 ticks are 59.96 s; one step of 2 ticks a row is 0.27 ms.
    const length_case cases[] = {
        {444619, 1, "Length: 1:00.0 (8 rows of 7495.0 ms)\n"},
        {2, 1, "Length: 0:00.0 (8 rows of 0.0 ms)\n"},
        {7118, 8192, "Length: 131:03.6 (65536 rows of 120.0 ms)\n"},
    };
    for (const length_case& c : cases) {
        preview_summary summary;
        summary.row_ticks = c.row_ticks;
        summary.steps = c.steps;
        summary.played_steps = c.steps;
        song_survey survey;
        survey.rows = 8 * c.steps;
        EXPECT_EQ(report_lines(survey, summary, song_header{}).front(), c.line);
    }
}

TEST(preview_report, the_cut_and_an_early_end_are_reported) {
    preview_summary summary;
    summary.row_ticks = 7118;
    summary.steps = 300;
    summary.played_steps = 255;
    summary.blocks = 300;
    summary.cut = true;
    song_survey survey;
    survey.rows = 2400;
    const std::vector<std::string> lines = report_lines(survey, summary, song_header{});
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], "Early end: block 256's number reads as the end of the song at step 256 of 300\n");
    EXPECT_EQ(lines[5], "Cut: the preview holds only the first 60 minutes of the song\n");
}

TEST(preview_report, names_the_machine_and_how_it_bends_the_song) {
    // The cents are what Fuse's recordings of five real songs gave against
    // the engine's units on each machine: its clocks, and on the 48K and the
    // 128K the ULA's waits.
    struct machine_case {
        const char* machine;
        const char* words;
    };
    const machine_case cases[] = {
        {"48k", "Machine: ZX Spectrum 48K at 3.5000 MHz: "},
        {"128k", "Machine: ZX Spectrum 128K/+2 at 3.5469 MHz: "},
        {"plus3", "Machine: ZX Spectrum +2A/+3 at 3.5469 MHz: "},
        {"pentagon", "Machine: Pentagon at 3.5840 MHz: "},
    };
    // Fuse's figures are five songs' mean; a song's own waits move its figure
    // by a tenth of a cent or so.
    const double cents[] = {-48.9, -32.6, 23.0, 41.1};
    const std::string text = test_files::read_text(std::filesystem::path(XM2TARV_SOURCE_DIR) / "examples/example.xm");
    const std::vector<std::uint8_t> module(text.begin(), text.end());
    const module_image image = make_module_image(module.data(), module.size());
    const conversion converted = convert_module(image, message_sink{});
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].machine);
        const preview_plan plan = plan_preview(converted.song, longest_preview_samples, *machine_named(cases[i].machine));
        const std::vector<std::string> lines = preview_report(image, plan);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[3].rfind(cases[i].words, 0), 0u) << lines[3];
        const std::size_t unit = lines[3].find(" cents ");
        ASSERT_NE(unit, std::string::npos) << lines[3];
        const std::size_t number = lines[3].rfind(' ', unit - 1) + 1;
        const double magnitude = std::stod(lines[3].substr(number, unit - number));
        const bool sharper = lines[3].compare(unit, 15, " cents sharper ") == 0;
        EXPECT_NEAR(sharper ? magnitude : -magnitude, cents[i], 0.2) << lines[3];
        // The length follows the machine: the pauses make every machine's rows a little longer.
        const double ideal_seconds = 128 * 7118 * 59 / 3500000.0;
        const double seconds = static_cast<double>(plan.summary.t_states) / plan.summary.clock_hz;
        const double clock_ratio = 3500000.0 / plan.summary.clock_hz;
        EXPECT_GT(seconds, ideal_seconds * clock_ratio) << "no pause counted";
    }
}
