// The preview's report: what the engine will play of the module, and what of
// it the engine will not play, found by a walk over the played patterns that
// asks the row stream's cell rules.
#pragma once

#include "convert/engine_units.h"
#include "preview/engine_model.h"
#include "xm/module_reader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

// Where a cell stands in the song, as the warnings name it.
struct cell_place {
    std::size_t position = 0;  // order position
    unsigned pattern = 0;
    std::size_t row = 0;       // row in the pattern
    std::size_t channel = 0;
    std::size_t song_row = 0;  // rows of the song before it
};

// The kinds of place the report counts, in the order of their rows in
// finding_rows below. A mark's kind goes to the page as its number,
// so a new kind takes the next one.
enum class finding_kind : std::uint8_t {
    dropped_note,
    unplayed_note,
    out_of_tune,
    speed_command,
    unsupported_cell,
    out_of_range,
};

// A note is out of tune when its code is more than this off its pitch (and no E5x sets it).
constexpr double most_cents_off = 50.0;

// How often something occurs, and where first.
struct finding {
    std::size_t count = 0;
    cell_place first;
};

struct song_survey;

// A kind of finding as the report and the page say it. Its line reads
// "<label>: <count> <one or more><detail>, first <place><closing>\n".
struct finding_spec {
    finding_kind kind;
    const char* label;        // before the line's colon: "Silent notes"
    std::uint8_t line;        // where its line stands among the findings' lines, from 0
    // What is counted, after the count, for one and for more: a printf
    // format that may take the most cents a note may be off (%.0f).
    const char* one;
    const char* more;
    const char* mark_colour;  // the page's colour for its marks: "#ff6b6b"
    const char* mark_name;    // what the page's key calls one mark: "silent note"
    // Words the line adds before ", first" and after the place, or nothing.
    std::string (*detail)(const song_survey& survey, const finding& found);
    std::string (*closing)(const song_header& header);
};

// What the out-of-tune line adds: the worst offset ("worst 304 cents sharp").
std::string out_of_tune_detail(const song_survey& survey, const finding& found);
// What the speed line closes with: the tempo and BPM the whole song plays at.
std::string speed_closing(const song_header& header);

// Every kind, each at its kind's index.
inline constexpr finding_spec finding_rows[] = {
    {finding_kind::dropped_note, "Silent notes", 0, "in channel 0 or 1 with an instrument other than 1",
     "in channel 0 or 1 with an instrument other than 1", "#ff6b6b", "silent note", nullptr, nullptr},
    {finding_kind::unplayed_note, "Unplayed notes", 2, "in channels 2 and up that is not a hit",
     "in channels 2 and up that are not hits", "#ffa94d", "unplayed note", nullptr, nullptr},
    {finding_kind::out_of_tune, "Out of tune", 3, "note more than %.0f cents off its pitch",
     "notes more than %.0f cents off their pitch", "#ffe066", "out-of-tune note", out_of_tune_detail, nullptr},
    {finding_kind::speed_command, "Ignored speed", 4, "speed or tempo command", "speed or tempo commands", "#74c0fc",
     "ignored speed command", nullptr, speed_closing},
    {finding_kind::unsupported_cell, "Ignored effects", 5, "cell in channel 0 or 1 with a volume or an effect the engine lacks",
     "cells in channel 0 or 1 with a volume or an effect the engine lacks", "#da77f2", "ignored effect", nullptr,
     nullptr},
    {finding_kind::out_of_range, "Out of range", 1,
     "note in channel 0 or 1 that the engine cannot reach (below A#1, or E5x past either end)",
     "notes in channel 0 or 1 that the engine cannot reach (below A#1, or E5x past either end)", "#f783ac",
     "note out of range", nullptr, nullptr},
};
constexpr std::size_t finding_kinds = std::size(finding_rows);
constexpr bool finding_rows_are_whole() {
    // Each row at its kind's index, and each line's place taken once.
    bool placed[finding_kinds] = {};
    for (std::size_t i = 0; i < finding_kinds; ++i) {
        const finding_spec& row = finding_rows[i];
        if (static_cast<std::size_t>(row.kind) != i || row.line >= finding_kinds || placed[row.line]) return false;
        placed[row.line] = true;
    }
    return true;
}
static_assert(finding_rows_are_whole(), "finding_rows holds each kind at its index and each line's place once");

// The row of a kind.
constexpr const finding_spec& finding_of(finding_kind kind) {
    return finding_rows[static_cast<std::size_t>(kind)];
}

// The words the report's line for a kind starts with, before its colon: "Silent notes".
const char* finding_label(finding_kind kind);

// The table as tab-separated text for the page's tests and scripts: a
// header line, then kind number, label, mark colour and mark name a line.
std::string finding_table_tsv();

// One counted place, for a picture of the song.
struct survey_mark {
    finding_kind kind = finding_kind::dropped_note;
    cell_place place;
};

// What the walk over the played cells found.
struct song_survey {
    // Each kind's count and first place, by kind:
    //   dropped_note      channel 0 or 1: a note with an instrument other than 1 (not a hit)
    //   unplayed_note     channels 2 and up: a note that is not a hit
    //   out_of_tune       channel 0 or 1: instrument 1, no E5x, code more than most_cents_off off
    //   speed_command     effect F in any channel
    //   unsupported_cell  channel 0 or 1: a volume of 16 or more, or an effect other than E5x and F
    //   out_of_range      channel 0 or 1: instrument 1, a note the converter warns of as out of
    //                     range, or one that E5x wraps past either end or takes to 0 (silence)
    std::array<finding, finding_kinds> found{};
    finding& of(finding_kind kind) { return found[static_cast<std::size_t>(kind)]; }
    const finding& of(finding_kind kind) const { return found[static_cast<std::size_t>(kind)]; }
    double worst_cents = 0;      // the out-of-tune offset farthest from 0, signed (+ is sharp)
    finding sounding;            // a note that plays a code, or a hit: where the engine first sounds (not marked)
    std::size_t rows = 0;        // rows the song's positions play
    bool keep_marks = false;     // keep every counted place in `marks`
    std::vector<survey_mark> marks;
};

// Walks every cell of every played position, in song order; with
// `keep_marks`, every place it counts is kept too. The module must have
// passed the converter's checks.
song_survey survey_song(const module_image& image, const song_header& header, const note_code_table& note_codes,
                        bool keep_marks = false);

// The pitch of `code` against XM note `note` in cents: + when the engine plays sharp.
double cents_off(std::uint8_t note, std::uint8_t code);

// What the preview plays, for the report's first lines.
struct preview_summary {
    std::uint64_t row_ticks = 0;       // 2 x tempo word
    std::size_t steps = 0;             // eight-row steps the song's data holds
    std::size_t played_steps = 0;      // steps the engine plays before an end mark
    std::size_t blocks = 0;            // distinct blocks
    bool cut = false;                  // the preview stops before the song's end
    bool silent = false;               // every row the engine plays is silence in both voices, with no hit
    std::uint64_t max_samples = longest_preview_samples;  // where it stops, in whole minutes
    // The machine it plays on: how long the song lasts there, in its own
    // T-states at its clock, and how much of that is the player's pauses.
    std::string machine_name = "ideal";
    std::string machine_title = "the engine's units";
    // What a machine's render hears it through (none for the engine's units: empty).
    std::string speaker_name;
    std::string speaker_title;
    std::uint32_t clock_hz = t_states_per_second;
    std::uint64_t t_states = 0;        // 0: ticks x 59, no pauses
    std::uint64_t paused = 0;
};

// How long the song plays, as the report's first line gives it: "3:05.2".
std::string song_length_text(const preview_summary& summary);

// The report's lines, each ending in "\n": length, blocks, song data, the
// machine, then, for a silent song, a line saying so and why, and one line
// for each thing the engine will not play (or one saying there is none).
std::vector<std::string> report_lines(const song_survey& survey, const preview_summary& summary,
                                      const song_header& header);
