// The preview's report: its fixed lines, a silent song's line and why, and
// one line for each thing in the module that the engine will not play.
#include "preview/preview.h"

#include "builder/module_builder.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

using namespace xm_builder;

namespace {

// Runs the whole path from bytes to report (image, conversion, plan, report) on the ideal machine
// and joins the lines into one string. A single comparison with it therefore checks the wording,
// the order and the newline that each line carries itself.
std::string report_of(const std::vector<std::uint8_t>& module) {
    const module_image image = make_module_image(module.data(), module.size());
    // The sink is empty because these tests judge the report alone; picture_of_module gathers the
    // converter's messages where a test needs them.
    const conversion converted = convert_module(image, message_sink{});
    // This is an EXPECT because gtest's ASSERT macros return without a value and so can't stand in
    // a function that returns a string.
    EXPECT_FALSE(converted.error);
    std::string text;
    for (const std::string& line : preview_report(image, plan_preview(converted.song, longest_preview_samples, *machine_named("ideal")))) {
        text += line;
    }
    return text;
}

// The converter's lines, the report and the picture of a module on the 48K.
struct pictured {
    // The messages are joined with nothing between them, so each keeps its own newline and a test
    // can compare the whole text at once.
    std::string messages;
    preview_plan plan;
    std::vector<std::string> report;
    preview_picture picture;
};

// Uses default_machine() where report_of uses the ideal one. The report then has a Speaker line
// after the machine line, so the findings start at index 5 here and at index 4 in a report without
// that line.
pictured picture_of_module(const module_spec& song) {
    pictured result;
    const std::vector<std::uint8_t> module = build_module(song);
    const module_image image = make_module_image(module.data(), module.size());
    const conversion converted =
        convert_module(image, message_sink{[&result](const std::string& line) { result.messages += line; }});
    EXPECT_FALSE(converted.error);
    // The plan comes first because both the report and the picture are made from it; making them
    // from the same plan lets a test compare the two.
    result.plan = plan_preview(converted.song, longest_preview_samples, default_machine());
    result.report = preview_report(image, result.plan);
    result.picture = picture_of(image, result.plan);
    return result;
}

// A pattern of `rows` rows of four channels with the given cells: {row, channel, cell}.
struct placed_cell {
    // Rows and channels count from 0, as in the positions that the report prints.
    std::size_t row;
    std::size_t channel;
    cell_spec cell;
};

module_spec song_with(std::uint16_t rows, const std::vector<placed_cell>& cells) {
    module_spec song;
    // The single order plays pattern 0 once, so `rows` is also the length of the song: 8 rows are
    // one whole step, 12 are one step and four dropped rows, and 4 are less than a step.
    song.orders = {0};
    song.patterns = {empty_pattern(rows, 4)};
    for (const placed_cell& placed : cells) set_cell(song.patterns[0], placed.row, placed.channel, placed.cell);
    return song;
}

bool has_line_starting(const std::vector<std::string>& lines, const std::string& start) {
    for (const std::string& line : lines) {
        // rfind with position 0 can match only at the start of the line, so this is a prefix test;
        // the same words later in a line don't count.
        if (line.rfind(start, 0) == 0) return true;
    }
    return false;
}

}  // namespace

// The 24 rows are the three whole steps, and the four dropped rows come on top of them. A row is
// 7118 * 59 = 419962 T-states, or 119.99 ms, so 24 of them are 2.88 s, shown as 0:02.9.
TEST(preview_report, names_everything_the_engine_will_not_play) {
    const module_spec song = every_report_finding_song();
    // Positions in the text are hexadecimal: row:0a is the eleventh row, number 10 counted from 0.
    EXPECT_EQ(report_of(build_module(song)),
              "Length: 0:02.9 (24 rows of 120.0 ms)\n"
              "Blocks: 5 of 255\n"
              "Song data: 51 bytes\n"
              "Machine: ideal, the engine's units: 59 T-states a tick at 3.5 MHz, no pauses\n"
              "Silent notes: 2 in channel 0 or 1 with an instrument other than 1, first (pos:00 ptn:#00 row:01 chn:0)\n"
              "Out of range: 1 note in channel 0 or 1 that the engine cannot reach (below A#1, or E5x past either "
              "end), first (pos:01 ptn:#01 row:09 chn:0)\n"
              "Unplayed notes: 1 in channels 2 and up that is not a hit, first (pos:00 ptn:#00 row:03 chn:2)\n"
              "Out of tune: 2 notes more than 50 cents off their pitch, worst 304 cents sharp, first (pos:00 ptn:#00 "
              "row:04 chn:0)\n"
              "Ignored speed: 2 speed or tempo commands, first (pos:01 ptn:#01 row:02 chn:3); the whole song plays "
              "at tempo 6 and BPM 125\n"
              "Ignored effects: 2 cells in channel 0 or 1 with a volume or an effect the engine lacks, first "
              "(pos:00 ptn:#00 row:0a chn:1)\n"
              "Dropped rows: the last 4 rows, after the last whole step of 8\n");
}

TEST(preview_report, the_findings_table_names_each_marks_kind_and_its_line_in_order) {
    // The table as the page's tests and fact_tables read it: a header, then
    // a row per kind by its number; a mark's kind is that number, and the
    // row's label starts the kind's line, the lines in the rows' order.
    const pictured seen = picture_of_module(every_report_finding_song());
    std::vector<std::vector<std::string>> rows;
    std::istringstream text(finding_table_tsv());
    for (std::string line; std::getline(text, line);) {
        std::vector<std::string> cells;
        std::istringstream cells_of(line);
        // getline gives no cell after a final tab, so a row whose last column is empty has three
        // cells here and fails the check for four below.
        for (std::string cell; std::getline(cells_of, cell, '\t');) cells.push_back(cell);
        rows.push_back(cells);
    }
    // This has to be an ASSERT, since the loops below index rows[kind + 1] for each kind; the
    // extra row is the header.
    ASSERT_EQ(rows.size(), finding_kinds + 1);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"kind", "label", "mark_colour", "mark_name"}));
    // report.size() is one past the last line, so it stands for "no line found" until the search
    // below puts a real index in its place.
    std::vector<std::size_t> line_of_kind(finding_kinds, seen.report.size());
    for (std::size_t kind = 0; kind < finding_kinds; ++kind) {
        const std::vector<std::string>& row = rows[kind + 1];
        ASSERT_EQ(row.size(), 4u);
        EXPECT_EQ(row[0], std::to_string(kind));
        // The colour is a '#' and six more characters, the length of #rrggbb. Whether those six
        // are hexadecimal digits is not checked.
        EXPECT_EQ(row[2].size(), 7u);
        EXPECT_EQ(row[2][0], '#');
        EXPECT_FALSE(row[3].empty());
        for (std::size_t at = 0; at < seen.report.size(); ++at) {
            // The ": " is part of the prefix so that a label which merely begins another label
            // can't claim that one's line. If two lines did match, the later would win.
            if (seen.report[at].rfind(row[1] + ": ", 0) == 0) line_of_kind[kind] = at;
        }
        ASSERT_LT(line_of_kind[kind], seen.report.size()) << row[1] << " starts no line";
        // Each kind needs a mark in the picture as well as a line in the report, so the song from
        // every_report_finding_song must hold at least one case of each kind. A new kind needs a
        // new case there.
        EXPECT_TRUE(std::any_of(seen.picture.marks.begin(), seen.picture.marks.end(), [kind](const survey_mark& mark) {
            return static_cast<std::size_t>(mark.kind) == kind;
        })) << row[1] << " has no mark";
    }
    // Kind numbers need not follow the order of the lines, so every ordered pair is compared by
    // its `line` value. Each pair comes up both ways round, and only the way with the smaller
    // `line` first is checked; equal values check nothing.
    for (std::size_t kind = 0; kind < finding_kinds; ++kind) {
        for (std::size_t other = 0; other < finding_kinds; ++other) {
            if (finding_of(static_cast<finding_kind>(kind)).line < finding_of(static_cast<finding_kind>(other)).line) {
                EXPECT_LT(line_of_kind[kind], line_of_kind[other]) << rows[kind + 1][1] << " before " << rows[other + 1][1];
            }
        }
    }
}

// With no finding, one closing line takes the place of the findings. The 128 rows of 119.99 ms are
// 15.36 s, shown as 0:15.4.
TEST(preview_report, a_song_the_engine_plays_whole_says_so) {
    const std::string text = test_files::read_text(std::filesystem::path(XM2TARV_SOURCE_DIR) / "examples/example.xm");
    // The file is read as a string and copied byte by byte into the vector that report_of takes;
    // zero bytes survive because the copy goes by the string's length.
    EXPECT_EQ(report_of(std::vector<std::uint8_t>(text.begin(), text.end())),
              "Length: 0:15.4 (128 rows of 120.0 ms)\n"
              "Blocks: 15 of 255\n"
              "Song data: 157 bytes\n"
              "Machine: ideal, the engine's units: 59 T-states a tick at 3.5 MHz, no pauses\n"
              "Nothing in the song that the engine will not play\n");
}

TEST(preview_report, lengths_round_to_tenths_and_carry_into_minutes) {
    struct length_case {
        // Ticks in one row. At 59 T-states a tick and 3.5 MHz, 7118 ticks are the usual 120.0 ms
        // and 444619 are 7495.0 ms.
        std::uint64_t row_ticks;
        std::size_t steps;
        // The first case is 59.96 s, which must be rounded before it is split into minutes, or it
        // would read 0:60.0. The last is 7863.6 s, which stays in minutes as 131:03.6 with no
        // hours; its 27.5 billion T-states don't fit in 32 bits.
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
        // No clock is set, so the expected times rest on the summary's default of the ideal
        // machine's units.
        summary.row_ticks = c.row_ticks;
        summary.steps = c.steps;
        summary.played_steps = c.steps;
        song_survey survey;
        // Whole steps of 8 rows leave nothing to drop, so the survey agrees with the summary.
        survey.rows = 8 * c.steps;
        // Only the length line, the first, is compared, which is why an empty header will do.
        EXPECT_EQ(report_lines(survey, summary, song_header{}).front(), c.line);
    }
}

TEST(preview_report, the_cut_and_an_early_end_are_reported) {
    preview_summary summary;
    summary.row_ticks = 7118;
    summary.steps = 300;
    // With 255 of 300 steps played, the end falls at the step after them, number 256. The report
    // counts steps from 1.
    summary.played_steps = 255;
    summary.blocks = 300;
    // max_samples is left alone, so the 60 minutes in the cut line come from its default.
    summary.cut = true;
    song_survey survey;
    // 2400 rows are exactly 300 steps of 8, so no line for dropped rows joins the list and the
    // count of six holds: four fixed lines, the early end and the cut.
    survey.rows = 2400;
    const std::vector<std::string> lines = report_lines(survey, summary, song_header{});
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], "Early end: block 256's number reads as the end of the song at step 256 of 300\n");
    EXPECT_EQ(lines[5], "Cut: the preview holds only the first 60 minutes of the song\n");

    // Block 256's number at the first step: the data holds steps, the engine plays none.
    summary.played_steps = 0;
    // report_lines takes silence from the summary and doesn't work it out, so the flag has to be
    // set by hand here. The silence line then goes in before the early end, which moves to index 5
    // and, with no step played, names step 1.
    summary.silent = true;
    const std::vector<std::string> silent = report_lines(survey, summary, song_header{});
    ASSERT_EQ(silent.size(), 7u);
    EXPECT_EQ(silent[4], "Silence: the engine plays nothing of the song, as block 256's number reads as the end of "
                         "the song at its first step\n");
    EXPECT_EQ(silent[5], "Early end: block 256's number reads as the end of the song at step 1 of 300\n");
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
    // The index pairs cases[] with cents[], so the two arrays must keep the same length and order.
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].machine);
        const preview_plan plan = plan_preview(converted.song, longest_preview_samples, *machine_named(cases[i].machine));
        const std::vector<std::string> lines = preview_report(image, plan);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[3].rfind(cases[i].words, 0), 0u) << lines[3];
        // Finds the space before "cents", which is also the one just after the number.
        const std::size_t unit = lines[3].find(" cents ");
        ASSERT_NE(unit, std::string::npos) << lines[3];
        // Searching backwards from the number's last character finds the space before it. In "
        // 23.0 cents sharper " that leaves exactly "23.0" for stod.
        const std::size_t number = lines[3].rfind(' ', unit - 1) + 1;
        const double magnitude = std::stod(lines[3].substr(number, unit - number));
        // The 15 characters include both outer spaces. Any other wording after the number is taken
        // as flat and gives a negative figure.
        const bool sharper = lines[3].compare(unit, 15, " cents sharper ") == 0;
        EXPECT_NEAR(sharper ? magnitude : -magnitude, cents[i], 0.2) << lines[3];
        // The length follows the machine: the pauses make every machine's rows a little longer.
        const double ideal_seconds = 128 * 7118 * 59 / 3500000.0;
        const double seconds = static_cast<double>(plan.summary.t_states) / plan.summary.clock_hz;
        // A faster clock alone shortens the song: on the Pentagon 3.5 / 3.584 takes 15.36 s to
        // 15.00 s. Scaling the bound by this ratio leaves the pauses as the one thing that can
        // push the length above it.
        const double clock_ratio = 3500000.0 / plan.summary.clock_hz;
        EXPECT_GT(seconds, ideal_seconds * clock_ratio) << "no pause counted";
    }
}

TEST(preview_report, a_silent_song_says_so_first_and_why) {
    // A playable pitch with instrument 3, so that the instrument is the one reason for its
    // silence.
    const cell_spec other_instrument = note_cell(xm_note(4, 0), 3);
    // C-1 is below A#1, the lowest note with a code. The default instrument is the one the engine
    // plays, so here pitch is the one reason.
    const cell_spec too_low = note_cell(xm_note(1, 0));
    struct silent_case {
        const char* what;
        module_spec song;
        const char* reason;
        std::size_t out_of_range;  // the notes the report counts as out of range
    };
    const silent_case cases[] = {
        {"notes all too low", song_with(8, {{0, 0, too_low}, {3, 1, note_cell(xm_note(1, 9))}}),
         "every note in channels 0 and 1 is out of its range (A#1 to B-7)", 2},
        // A-6 is code 8: E50 takes it to 0, with no warning from the converter.
        {"E5x taking a note to silence", song_with(8, {{0, 0, finetuned_cell(xm_note(6, 9), 0)}}),
         "every note in channels 0 and 1 is out of its range (A#1 to B-7)", 1},
        {"other instruments", song_with(8, {{0, 0, other_instrument}, {2, 1, note_cell(xm_note(4, 0), 0)}}),
         "no note in channels 0 and 1 has instrument 1", 0},
        {"too low and other instruments", song_with(8, {{0, 0, too_low}, {5, 1, other_instrument}}),
         "every note in channels 0 and 1 is out of its range or has an instrument other than 1", 1},
        {"notes only in channel 2", song_with(8, {{0, 2, note_cell(xm_note(4, 0))}}),
         "its notes are all in channels 2 and up, where only hits (instrument 2 at C-4) play", 0},
        {"nothing at all", song_with(8, {{1, 0, key_off_cell()}}), "it has no note in channels 0 and 1 and no hit", 0},
        {"fewer rows than a step", song_with(4, {{0, 0, note_cell(xm_note(4, 0))}}),
         "the song is shorter than one step of 8 rows", 0},
        {"a note only in the dropped rows", song_with(12, {{9, 1, note_cell(xm_note(4, 0))}}),
         "its first note or hit that sounds, (pos:00 ptn:#00 row:09 chn:1), comes after the last row the engine "
         "plays",
         0},
    };
    for (const silent_case& c : cases) {
        SCOPED_TRACE(c.what);
        const pictured result = picture_of_module(c.song);
        // The silence flag is held by both the plan's summary and the picture, and the two must
        // agree.
        EXPECT_TRUE(result.plan.summary.silent);
        EXPECT_TRUE(result.picture.silent);
        const std::vector<std::string>& lines = result.report;
        // The picture carries the report too, and it must be the same lines that preview_report
        // gives for this plan.
        EXPECT_EQ(lines, result.picture.report);
        // Length, blocks, song data, machine and speaker, then the findings, this one first.
        ASSERT_GE(lines.size(), 6u);
        EXPECT_EQ(lines[4].rfind("Speaker: ", 0), 0u);
        EXPECT_EQ(lines[5], std::string("Silence: the engine plays nothing of the song, as ") + c.reason + "\n");
        EXPECT_FALSE(has_line_starting(lines, "Nothing in the song"));
        // For 1 and 2 the prefix also checks the number and the singular or plural. For 0 it is
        // the bare label, so that an out-of-range line with any count makes the next check fail.
        const std::string count_line = c.out_of_range == 1   ? "Out of range: 1 note in channel 0 or 1 "
                                       : c.out_of_range == 2 ? "Out of range: 2 notes in channel 0 or 1 "
                                                             : "Out of range: ";
        EXPECT_EQ(has_line_starting(lines, count_line), c.out_of_range != 0);
        // The picture must show one out-of-range mark for each note that the report counts,
        // including a note that E5x takes to silence.
        std::size_t marks = 0;
        for (const survey_mark& mark : result.picture.marks) marks += mark.kind == finding_kind::out_of_range ? 1 : 0;
        EXPECT_EQ(marks, c.out_of_range);
    }
}

TEST(preview_report, a_song_that_sounds_anywhere_is_not_silent) {
    struct sounding_case {
        const char* what;
        module_spec song;
    };
    // The order matters: the last check of this test picks the case with index 1, the low note
    // among played ones, for its converter message.
    const sounding_case cases[] = {
        {"a hit alone, in channel 3", song_with(8, {{6, 3, hit_cell()}})},
        {"a note out of range among played ones", song_with(8, {{0, 0, note_cell(xm_note(1, 0))}, {7, 1, note_cell(xm_note(4, 0))}})},
        // C-1 has no code; E5F still moves that 0 to 7, which sounds, as the warning says it may.
        {"a warned note E5x moves to a code", song_with(8, {{0, 0, finetuned_cell(xm_note(1, 0), 0xF)}})},
    };
    for (const sounding_case& c : cases) {
        SCOPED_TRACE(c.what);
        // These songs have a single step, so one hit or one note that sounds is enough to clear
        // the flag.
        const pictured result = picture_of_module(c.song);
        EXPECT_FALSE(result.plan.summary.silent);
        EXPECT_FALSE(result.picture.silent);
        EXPECT_FALSE(has_line_starting(result.picture.report, "Silence:"));
    }
    // The converter's own warning for a note too low stays as it was.
    EXPECT_EQ(picture_of_module(cases[1].song).messages, "Warning: Note out of range (ptn:00 row:00 chn:0)\n");
}

TEST(preview_report, counted_lines_read_right_for_one_and_for_more) {
    struct count_case {
        // Given to each kind of finding and also to the dropped rows, so 1 and 2 exercise the
        // singular and the plural of every counted line.
        std::size_t count;
        // The sign becomes a word and the size is rounded to whole cents: -60.4 reads "60 cents
        // flat". "Worst" appears only with more than one note.
        double worst_cents;
        std::uint64_t minutes;
        std::vector<std::string> lines;
    };
    // A finding's place is left at its default throughout, which prints as zeros.
    const std::string first = "first (pos:00 ptn:#00 row:00 chn:0)";
    const count_case cases[] = {
        {1, -60.4, 1,
         {"Silent notes: 1 in channel 0 or 1 with an instrument other than 1, " + first + "\n",
          "Out of range: 1 note in channel 0 or 1 that the engine cannot reach (below A#1, or E5x past either end), " +
              first + "\n",
          "Unplayed notes: 1 in channels 2 and up that is not a hit, " + first + "\n",
          "Out of tune: 1 note more than 50 cents off its pitch, 60 cents flat, " + first + "\n",
          "Ignored speed: 1 speed or tempo command, " + first + "; the whole song plays at tempo 6 and BPM 125\n",
          "Ignored effects: 1 cell in channel 0 or 1 with a volume or an effect the engine lacks, " + first + "\n",
          "Dropped rows: the last row, after the last whole step of 8\n",
          "Cut: the preview holds only the first minute of the song\n"}},
        {2, 221.0, 10,
         {"Silent notes: 2 in channel 0 or 1 with an instrument other than 1, " + first + "\n",
          "Out of range: 2 notes in channel 0 or 1 that the engine cannot reach (below A#1, or E5x past either end), " +
              first + "\n",
          "Unplayed notes: 2 in channels 2 and up that are not hits, " + first + "\n",
          "Out of tune: 2 notes more than 50 cents off their pitch, worst 221 cents sharp, " + first + "\n",
          "Ignored speed: 2 speed or tempo commands, " + first + "; the whole song plays at tempo 6 and BPM 125\n",
          "Ignored effects: 2 cells in channel 0 or 1 with a volume or an effect the engine lacks, " + first + "\n",
          "Dropped rows: the last 2 rows, after the last whole step of 8\n",
          "Cut: the preview holds only the first 10 minutes of the song\n"}},
    };
    song_header header;
    // The ignored-speed line quotes these two values as the speed at which the whole song plays.
    header.tempo = 6;
    header.bpm = 125;
    for (const count_case& c : cases) {
        SCOPED_TRACE(c.count);
        song_survey survey;
        for (finding& found : survey.found) found.count = c.count;
        survey.worst_cents = c.worst_cents;
        // With one step of 8 rows, the rows beyond it are the dropped ones: 8 + 2 rows leave 2.
        survey.rows = 8 + c.count;
        preview_summary summary;
        summary.row_ticks = 7118;
        summary.steps = 1;
        // All the steps are played and the silence flag is unset, so no early end or silence line
        // mixes with the counted ones.
        summary.played_steps = 1;
        summary.cut = true;
        // The cut line gets its minutes from this sample limit: 10 minutes are 600 seconds' worth
        // of samples.
        summary.max_samples = c.minutes * 60 * preview_sample_rate;
        const std::vector<std::string> lines = report_lines(survey, summary, header);
        // Skips the four fixed lines (length, blocks, song data and machine); the rest must match
        // in full and in order.
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()), c.lines);
    }
}
