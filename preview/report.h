// The preview's report: what the engine will play of the module, and what of
// it the engine will not play, found by a walk over the played patterns that
// asks the row stream's cell rules.
#pragma once

#include "convert/engine_units.h"
#include "preview/engine_model.h"
#include "xm/module_reader.h"

#include <cstddef>
#include <cstdint>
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

// The kinds of place the report counts. A mark's kind goes to the page as
// its number, so a new kind takes the next one.
enum class finding_kind : std::uint8_t {
    dropped_note,
    unplayed_note,
    out_of_tune,
    speed_command,
    unsupported_cell,
    out_of_range,
};
constexpr std::size_t finding_kinds = 6;

// The words the report's line for a kind starts with, before its colon: "Silent notes".
const char* finding_label(finding_kind kind);

// One counted place, for a picture of the song.
struct survey_mark {
    finding_kind kind = finding_kind::dropped_note;
    cell_place place;
};

// How often something occurs, and where first.
struct finding {
    std::size_t count = 0;
    cell_place first;
};

// What the walk over the played cells found.
struct song_survey {
    finding dropped_notes;       // channel 0 or 1: a note with an instrument other than 1 (not a hit)
    finding out_of_range;        // channel 0 or 1: instrument 1, a note the converter warns of as out of
                                 // range, or one that E5x wraps past either end or takes to 0 (silence)
    finding unplayed_notes;      // channels 2 and up: a note that is not a hit
    finding out_of_tune;         // channel 0 or 1: instrument 1, no E5x, code more than 50 cents off
    double worst_cents = 0;      // the out-of-tune offset farthest from 0, signed (+ is sharp)
    finding speed_commands;      // effect F in any channel
    finding unsupported_cells;   // channel 0 or 1: a volume of 16 or more, or an effect other than E5x and F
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
