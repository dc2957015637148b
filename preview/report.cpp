/*
 * Walks a module's played rows cell by cell and turns what the engine will not play, with the
 * planned preview's summary, into the lines of a text report. survey_song goes down through
 * positions, rows and cells, and gathers counts, first places and optional marks in one
 * song_survey. report_lines then reads that survey beside the summary, so both must come from the
 * same song, and the summary must already have its length and cut. A summary with 0 T-states
 * stands for the engine's units, and the length, clock and machine line all turn on that test.
 */
#include "preview/report.h"

#include "convert/messages.h"
#include "convert/row_stream.h"
#include "engine/song_data.h"
#include "machines/machines.h"

#include <cmath>

const char* finding_label(finding_kind kind) {
    return finding_of(kind).label;
}

// The header's columns and each row's fields are written apart, so a column added to one has to be
// added to the other in the same order.
std::string finding_table_tsv() {
    std::string text = "kind\tlabel\tmark_colour\tmark_name\n";
    for (const finding_spec& row : finding_rows) {
        // The kind goes out as its enum number, so reordering the enum changes the table for
        // whoever reads it.
        text += std::to_string(static_cast<unsigned>(row.kind)) + "\t" + row.label + "\t" + row.mark_colour + "\t" +
                row.mark_name + "\n";
    }
    return text;
}

namespace {

// XM effect F: set speed (below 32) or tempo (32 and up).
constexpr std::uint8_t speed_effect = 0x0F;
// Volume-column values below 16 mean "no volume".
constexpr std::uint8_t lowest_volume = 0x10;
// The first place is kept just when the count is still 0, so cells must be surveyed in song order
// for it to be the earliest. silence_reason relies on that.
void count(song_survey& survey, finding_kind kind, const cell_place& place) {
    finding& found = survey.of(kind);
    if (found.count == 0) found.first = place;
    ++found.count;
    if (survey.keep_marks) survey.marks.push_back(survey_mark{kind, place});
}

// A place where the engine sounds: a note that plays a code, or a hit.
void count_sound(song_survey& survey, const cell_place& place) {
    // Sounds get a count and a first place but no mark; silence_reason uses them to tell a song
    // without sound from one that sounds too late.
    if (survey.sounding.count == 0) survey.sounding.first = place;
    ++survey.sounding.count;
}

bool has_effect(const pattern_cell& cell) {
    return cell.effect != 0 || cell.param != 0;  // effect 0 with a parameter is an arpeggio
}

// Note 0 is an empty cell, and the upper bound keeps out note values that are no pitch.
bool is_note(const pattern_cell& cell) {
    return cell.note >= 1 && cell.note <= highest_note;
}

// A note with instrument 1 in channel 0 or 1: out of range, out of tune, or
// neither; it sounds unless its code is 0.
void survey_played_note(const pattern_cell& cell, const cell_place& place, const note_code_table& note_codes,
                        song_survey& survey) {
    // The code the cell plays is kept apart from the table's code for its note, as E5x can make
    // them differ. The table starts at note 1, so note 1 reads entry 0 and the cell's note must
    // not be 0.
    const std::uint8_t code = played_code(cell, note_codes);
    const std::uint8_t note_code = note_codes[cell.note - 1u];
    // The converter's warnings, and the E5x that wraps or silences a note without one.
    const bool unreachable =
        warns_out_of_range(cell, note_codes) || (is_finetune(cell) && finetune_leaves_range(note_code, cell.param));
    // Range and sound are judged apart: a note that E5x wraps is counted as out of range and still
    // as a sound if its code is not 0.
    if (unreachable) count(survey, finding_kind::out_of_range, place);
    if (code != 0) count_sound(survey, place);
    // Under E5x the pitch is the composer's own choice; a note without a code is out of range.
    if (is_finetune(cell) || note_code == 0) return;
    // The return above has let go of code 0, which cents_off could not divide by.
    const double cents = cents_off(cell.note, note_code);
    if (std::fabs(cents) > most_cents_off) {
        count(survey, finding_kind::out_of_tune, place);
        // Sizes are compared without their sign but the signed value is stored, so that
        // out_of_tune_detail can say sharp or flat: -12 replaces 9, and a later 12 does not
        // replace -12.
        if (std::fabs(cents) > std::fabs(survey.worst_cents)) survey.worst_cents = cents;
    }
}

// A cell of channel 0 or 1.
void survey_melodic_cell(const pattern_cell& cell, const cell_place& place, const note_code_table& note_codes,
                         song_survey& survey) {
    // The drop rule alone is not enough to report a dropped note: a cell without a note has
    // nothing to lose, and a hit still sounds.
    const bool hit = is_hit(cell.note, cell.instrument);
    const melodic_rule rule = melodic_rule_for(cell);
    if (rule == melodic_rule::drop && is_note(cell) && !hit) count(survey, finding_kind::dropped_note, place);
    if (rule == melodic_rule::play) survey_played_note(cell, place, note_codes, survey);
    // Speed commands are left out here because survey_cell counts them under their own kind in
    // every channel; E5x is left out because the engine plays it.
    const bool unsupported_effect = has_effect(cell) && !is_finetune(cell) && cell.effect != speed_effect;
    // One count covers the cell, so a volume and an unsupported effect together add 1, not 2.
    if (cell.volume >= lowest_volume || unsupported_effect) count(survey, finding_kind::unsupported_cell, place);
}

void survey_cell(const pattern_cell& cell, const cell_place& place, const note_code_table& note_codes,
                 song_survey& survey) {
    // From here the channel decides: the engine's own channels get the full check, while in the
    // others any note that is not a hit goes unplayed.
    if (place.channel < engine_channels) {
        survey_melodic_cell(cell, place, note_codes, survey);
    } else if (is_note(cell) && !is_hit(cell.note, cell.instrument)) {
        count(survey, finding_kind::unplayed_note, place);
    }
    // Hits are counted as sounds in whichever channel they stand, so a song with nothing but hits
    // in channel 2 has a sounding place.
    if (is_hit(cell.note, cell.instrument)) count_sound(survey, place);
    if (cell.effect == speed_effect) count(survey, finding_kind::speed_command, place);
}

// The rows of one played position, cell by cell; past the pattern's data every cell is empty.
void survey_position(const module_image& image, const pattern_location& location, std::size_t channels,
                     const note_code_table& note_codes, cell_place place, song_survey& survey) {
    // Packed XM cells differ in length, so a cell's offset is known only after decoding the one
    // before it. Each channel must be decoded in turn, even where nothing in it will be counted.
    const byte_view cells = pattern_cells(image, location);
    std::size_t offset = 0;
    // The place is this function's own copy, and its song_row comes in as the position's first
    // row; that base is saved before the loop overwrites the field.
    const std::size_t first_row = place.song_row;
    for (place.row = 0; place.row < location.row_count && offset < cells.size; ++place.row) {
        place.song_row = first_row + place.row;
        for (place.channel = 0; place.channel < channels && offset < cells.size; ++place.channel) {
            const decoded_cell decoded = decode_cell(cells, offset);
            survey_cell(decoded.cell, place, note_codes, survey);
            offset = decoded.next_offset;
        }
    }
}

// Position, pattern and row are in hexadecimal with at least two digits, the channel in decimal:
// position 1, pattern 10, row 31, channel 0 gives "(pos:01 ptn:#0a row:1f chn:0)".
std::string place_text(const cell_place& place) {
    return format_line("(pos:%2.2x ptn:#%2.2x row:%2.2x chn:%u)", static_cast<unsigned>(place.position),
                       place.pattern, static_cast<unsigned>(place.row), static_cast<unsigned>(place.channel));
}

// A count and its noun: "1 note", "2 notes".
std::string counted(std::size_t count, const char* one, const char* more) {
    return format_line("%u %s", static_cast<unsigned>(count), count == 1 ? one : more);
}

// Why a silent song plays nothing, from what the survey found in the rows the engine plays.
std::string silence_reason(const song_survey& survey, const preview_summary& summary) {
    // The tests run from the song's shape to its cells, and the first that fits gives the reason.
    // Later ones lean on the earlier: past the first two there is at least one played row.
    if (summary.steps == 0) return "the song is shorter than one step of 8 rows";
    if (summary.played_steps == 0) return "block 256's number reads as the end of the song at its first step";
    const std::size_t played_rows = song_block_bytes * summary.played_steps;
    // Looking at the first place is enough: if the earliest finding is past the played rows, so
    // are the rest. With 4 played steps the rows are 0 to 31, and a first place at row 32 does not
    // count.
    const auto in_played_rows = [played_rows](const finding& found) {
        return found.count != 0 && found.first.song_row < played_rows;
    };
    if (survey.sounding.count != 0 && !in_played_rows(survey.sounding)) {
        return "its first note or hit that sounds, " + place_text(survey.sounding.first) +
               ", comes after the last row the engine plays";
    }
    const bool out_of_range = in_played_rows(survey.of(finding_kind::out_of_range));
    const bool dropped = in_played_rows(survey.of(finding_kind::dropped_note));
    if (out_of_range && dropped) {
        return "every note in channels 0 and 1 is out of its range or has an instrument other than 1";
    }
    if (out_of_range) return "every note in channels 0 and 1 is out of its range (A#1 to B-7)";
    if (dropped) return "no note in channels 0 and 1 has instrument 1";
    if (in_played_rows(survey.of(finding_kind::unplayed_note))) {
        return "its notes are all in channels 2 and up, where only hits (instrument 2 at C-4) play";
    }
    return "it has no note in channels 0 and 1 and no hit";
}

// The line of one kind found at least once.
std::string cell_line(const finding_spec& row, const song_survey& survey, const song_header& header) {
    // The kind must have been found at least once, as otherwise its first place was never set.
    const finding& found = survey.of(row.kind);
    // The table's wording is itself a format, given the cents limit, so a percent sign meant as
    // text must be doubled there.
    const std::string counted_words = format_line(found.count == 1 ? row.one : row.more, most_cents_off);
    // A kind may have no detail or closing, and then an empty text stands in. The temporary
    // strings behind c_str() live until the whole call is done.
    return format_line("%s: %u %s%s, first %s%s\n", row.label, static_cast<unsigned>(found.count),
                       counted_words.c_str(), row.detail != nullptr ? row.detail(survey, found).c_str() : "",
                       place_text(found.first).c_str(), row.closing != nullptr ? row.closing(header).c_str() : "");
}

// The lines for the kinds of cell the engine will not play, in their lines' order.
std::vector<std::string> cell_lines(const song_survey& survey, const song_header& header) {
    std::vector<std::string> lines;
    // Looping over line numbers lets the table keep its own order. A row whose line is not below
    // finding_kinds would never be printed.
    for (std::size_t line = 0; line < finding_kinds; ++line) {
        for (const finding_spec& row : finding_rows) {
            if (row.line == line && survey.of(row.kind).count != 0) lines.push_back(cell_line(row, survey, header));
        }
    }
    return lines;
}

// The lines for the parts of the song the engine or the preview does not reach.
std::vector<std::string> song_end_lines(const song_survey& survey, const preview_summary& summary) {
    std::vector<std::string> lines;
    // Rows that do not fill a step of 8 are left over: 100 rows make 12 steps, or 96 rows, and 4
    // are dropped. The subtraction is unsigned, so the steps must not cover more rows than were
    // surveyed.
    const std::size_t dropped_rows = survey.rows - song_block_bytes * summary.steps;
    if (dropped_rows != 0) {
        const std::string rows = dropped_rows == 1 ? "row" : counted(dropped_rows, "row", "rows");
        lines.push_back(format_line("Dropped rows: the last %s, after the last whole step of 8\n", rows.c_str()));
    }
    if (summary.played_steps < summary.steps) {
        // The count of played steps is also the zero-based index of the step that ends the song,
        // hence the 1 added: 5 played steps of 12 read as step 6 of 12.
        lines.push_back(format_line("Early end: block 256's number reads as the end of the song at step %u of %u\n",
                                    static_cast<unsigned>(summary.played_steps + 1),
                                    static_cast<unsigned>(summary.steps)));
    }
    if (summary.cut) {
        // The division drops any part of a minute, so the text is exact only for limits of whole
        // minutes.
        const std::uint64_t minutes = summary.max_samples / (60 * preview_sample_rate);
        const std::string held = minutes == 1 ? "minute" : counted(static_cast<std::size_t>(minutes), "minute", "minutes");
        lines.push_back(format_line("Cut: the preview holds only the first %s of the song\n", held.c_str()));
    }
    return lines;
}

// The lines for what the engine will not play: first, for a song it plays
// nothing of, that and why; then the cells and the song's end.
std::vector<std::string> finding_lines(const song_survey& survey, const preview_summary& summary,
                                       const song_header& header) {
    std::vector<std::string> lines;
    if (summary.silent) {
        lines.push_back("Silence: the engine plays nothing of the song, as " + silence_reason(survey, summary) + "\n");
    }
    for (std::string& line : cell_lines(survey, header)) lines.push_back(std::move(line));
    for (std::string& line : song_end_lines(survey, summary)) lines.push_back(std::move(line));
    // This line appears only when nothing was added above; a lone speed command is enough to keep
    // it out.
    if (lines.empty()) lines.push_back("Nothing in the song that the engine will not play\n");
    return lines;
}

}  // namespace

// Positive means the engine is sharp. The code divides the rate, so a larger code sounds lower,
// and it must not be 0. An engine pitch at twice the note's frequency gives 1200 cents.
double cents_off(std::uint8_t note, std::uint8_t code) {
    const double engine_hz = engine_rate / code;
    return 1200.0 * std::log2(engine_hz / note_frequency(note));
}

song_survey survey_song(const module_image& image, const song_header& header, const note_code_table& note_codes,
                        bool keep_marks) {
    song_survey survey;
    survey.keep_marks = keep_marks;
    const song_patterns patterns = locate_song_patterns(image, header);
    // Positions are walked, not patterns, so a pattern that the order table lists twice is
    // surveyed twice and its findings count each time.
    for (std::size_t position = 0; position < played_positions(header); ++position) {
        const unsigned number = header.order_table[position];
        const pattern_location& location = patterns.by_number[number];
        cell_place place;
        place.position = position;
        place.pattern = number;
        place.song_row = survey.rows;
        survey_position(image, location, header.channel_count, note_codes, place, survey);
        // The full row count is added even if the pattern's data ends early, to keep song_row in
        // step: after patterns of 64 and 32 rows the third position starts at row 96.
        survey.rows += location.row_count;
    }
    return survey;
}

// The cents are those of the worst note, which need not be the one at the first place in the same
// line. A worst of -12.4 among 3 notes gives ", worst 12 cents flat".
std::string out_of_tune_detail(const song_survey& survey, const finding& found) {
    return format_line(", %s%.0f cents %s", found.count == 1 ? "" : "worst ", std::fabs(survey.worst_cents),
                       survey.worst_cents > 0 ? "sharp" : "flat");
}

std::string speed_closing(const song_header& header) {
    return format_line("; the whole song plays at tempo %u and BPM %u", static_cast<unsigned>(header.tempo),
                       static_cast<unsigned>(header.bpm));
}

namespace {

// How the song plays on the machine against the engine's units: its length,
// and its pitch from the ticks alone, the pauses aside.
std::string machine_line(const preview_summary& summary, std::uint64_t ticks) {
    if (summary.t_states == 0) {
        const machine_spec& units = machine_of(machine_kind::ideal);
        return format_line("Machine: %s, %s: %u T-states a tick at %g MHz, no pauses\n", units.name, units.title,
                           static_cast<unsigned>(t_states_per_tick), t_states_per_second / 1e6);
    }
    const double ideal_seconds = static_cast<double>(ticks) * t_states_per_tick / t_states_per_second;
    // The length includes the pauses, while the tick below leaves them out: they make the song
    // longer but do not belong to the pitch.
    const double seconds = static_cast<double>(summary.t_states) / summary.clock_hz;
    const double tick_seconds =
        static_cast<double>(summary.t_states - summary.paused) / static_cast<double>(ticks) / summary.clock_hz;
    const double longer = ideal_seconds > 0 ? 100.0 * (seconds / ideal_seconds - 1.0) : 0.0;
    // A longer tick means a lower pitch, so positive is flatter. A tick of 60 T-states at 3.5 MHz
    // against the engine's 59 comes out 29.1 cents flatter.
    const double flatter = 1200.0 * std::log2(tick_seconds * t_states_per_second / t_states_per_tick);
    return format_line("Machine: %s at %.4f MHz: %.2f %% %s and %.1f cents %s than the engine's units\n",
                       summary.machine_title.c_str(), summary.clock_hz / 1e6, std::fabs(longer),
                       longer >= 0 ? "longer" : "shorter", std::fabs(flatter), flatter >= 0 ? "flatter" : "sharper");
}

}  // namespace

std::string song_length_text(const preview_summary& summary) {
    const std::uint64_t ticks = summary.played_steps * song_block_bytes * summary.row_ticks;
    // Tenths of a second, rounded: a tick is 59/3500000 s, or the machine's T-states at its clock.
    const std::uint64_t t_states = summary.t_states != 0 ? summary.t_states : ticks * t_states_per_tick;
    // The clock is chosen by the same test as the T-states, as a count is only a time at its own
    // clock.
    const std::uint64_t clock = summary.t_states != 0 ? summary.clock_hz : t_states_per_second;
    // Rounding comes before the split into minutes, so 59.96 seconds becomes 600 tenths and reads
    // "1:00.0", never "0:60.0". 1852 tenths read "3:05.2".
    const std::uint64_t tenths = (t_states * 10 + clock / 2) / clock;
    return format_line("%u:%04.1f", static_cast<unsigned>(tenths / 600), static_cast<double>(tenths % 600) / 10.0);
}

std::vector<std::string> report_lines(const song_survey& survey, const preview_summary& summary,
                                      const song_header& header) {
    const std::uint64_t ticks = summary.played_steps * song_block_bytes * summary.row_ticks;
    const std::uint64_t t_states = summary.t_states != 0 ? summary.t_states : ticks * t_states_per_tick;
    const std::uint64_t clock = summary.t_states != 0 ? summary.clock_hz : t_states_per_second;
    const std::size_t rows = song_block_bytes * summary.played_steps;
    // On a machine this is the average over the played rows, pauses included. In the engine's
    // units, or with no played row to divide by, it comes from the ticks: 7000 ticks of 59
    // T-states make 118.0 ms.
    const double row_ms = summary.t_states != 0 && rows != 0
                              ? 1000.0 * static_cast<double>(t_states) / static_cast<double>(clock) /
                                    static_cast<double>(rows)
                              : static_cast<double>(summary.row_ticks) * t_states_per_tick / (t_states_per_second / 1000.0);
    std::vector<std::string> lines;
    lines.push_back(format_line("Length: %s (%s of %.1f ms)\n", song_length_text(summary).c_str(),
                                counted(song_block_bytes * summary.steps, "row", "rows").c_str(), row_ms));
    lines.push_back(format_line("Blocks: %u of 255\n", static_cast<unsigned>(summary.blocks)));
    lines.push_back(format_line("Song data: %s\n",
                                counted(song_data_size(summary.steps, summary.blocks), "byte", "bytes").c_str()));
    lines.push_back(machine_line(summary, ticks));
    // The name is empty in the engine's units, as the plan sets a speaker only for a real machine.
    if (!summary.speaker_name.empty()) {
        lines.push_back(format_line("Speaker: %s: %s\n", summary.speaker_name.c_str(), summary.speaker_title.c_str()));
    }
    for (std::string& line : finding_lines(survey, summary, header)) lines.push_back(std::move(line));
    return lines;
}
