#include "preview/report.h"

#include "convert/messages.h"
#include "convert/row_stream.h"
#include "engine/song_data.h"

#include <cmath>

namespace {

// XM effect F: set speed (below 32) or tempo (32 and up).
constexpr std::uint8_t speed_effect = 0x0F;
// Volume-column values below 16 mean "no volume".
constexpr std::uint8_t lowest_volume = 0x10;
constexpr double most_cents_off = 50.0;

void count(song_survey& survey, finding_kind kind, const cell_place& place) {
    finding* const findings[] = {&survey.dropped_notes, &survey.unplayed_notes, &survey.out_of_tune,
                                 &survey.speed_commands, &survey.unsupported_cells};
    finding& found = *findings[static_cast<int>(kind)];
    if (found.count == 0) found.first = place;
    ++found.count;
    if (survey.keep_marks) survey.marks.push_back(survey_mark{kind, place});
}

bool has_effect(const pattern_cell& cell) {
    return cell.effect != 0 || cell.param != 0;  // effect 0 with a parameter is an arpeggio
}

bool is_note(const pattern_cell& cell) {
    return cell.note >= 1 && cell.note <= highest_note;
}

// A cell of channel 0 or 1.
void survey_melodic_cell(const pattern_cell& cell, const cell_place& place, const note_code_table& note_codes,
                         song_survey& survey) {
    const bool hit = is_hit(cell.note, cell.instrument);
    const melodic_rule rule = melodic_rule_for(cell);
    if (rule == melodic_rule::drop && is_note(cell) && !hit) count(survey, finding_kind::dropped_note, place);
    if (rule == melodic_rule::play && !is_finetune(cell)) {
        const std::uint8_t code = note_codes[cell.note - 1u];
        // A code of 0 is a note out of range, which the converter warns of already.
        const double cents = code == 0 ? 0.0 : cents_off(cell.note, code);
        if (std::fabs(cents) > most_cents_off) {
            count(survey, finding_kind::out_of_tune, place);
            if (std::fabs(cents) > std::fabs(survey.worst_cents)) survey.worst_cents = cents;
        }
    }
    const bool unsupported_effect = has_effect(cell) && !is_finetune(cell) && cell.effect != speed_effect;
    if (cell.volume >= lowest_volume || unsupported_effect) count(survey, finding_kind::unsupported_cell, place);
}

void survey_cell(const pattern_cell& cell, const cell_place& place, const note_code_table& note_codes,
                 song_survey& survey) {
    if (place.channel < engine_channels) {
        survey_melodic_cell(cell, place, note_codes, survey);
    } else if (is_note(cell) && !is_hit(cell.note, cell.instrument)) {
        count(survey, finding_kind::unplayed_note, place);
    }
    if (cell.effect == speed_effect) count(survey, finding_kind::speed_command, place);
}

// The rows of one played position, cell by cell; past the pattern's data every cell is empty.
void survey_position(const module_image& image, const pattern_location& location, std::size_t channels,
                     const note_code_table& note_codes, cell_place place, song_survey& survey) {
    const byte_view cells = pattern_cells(image, location);
    std::size_t offset = 0;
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

std::string place_text(const cell_place& place) {
    return format_line("(pos:%2.2x ptn:#%2.2x row:%2.2x chn:%u)", static_cast<unsigned>(place.position),
                       place.pattern, static_cast<unsigned>(place.row), static_cast<unsigned>(place.channel));
}

unsigned count_of(const finding& found) {
    return static_cast<unsigned>(found.count);
}

}  // namespace

const char* finding_label(finding_kind kind) {
    constexpr const char* labels[finding_kinds] = {"Silent notes", "Unplayed notes", "Out of tune", "Ignored speed",
                                                   "Ignored effects"};
    return labels[static_cast<std::size_t>(kind)];
}

namespace {

// The lines for what the engine will not play, in a fixed order.
std::vector<std::string> finding_lines(const song_survey& survey, const preview_summary& summary,
                                       const song_header& header) {
    std::vector<std::string> lines;
    if (survey.dropped_notes.count != 0) {
        lines.push_back(format_line("%s: %u in channel 0 or 1 with an instrument other than 1, first %s\n",
                                    finding_label(finding_kind::dropped_note), count_of(survey.dropped_notes),
                                    place_text(survey.dropped_notes.first).c_str()));
    }
    if (survey.unplayed_notes.count != 0) {
        lines.push_back(format_line("%s: %u in channels 2 and up that are not hits, first %s\n",
                                    finding_label(finding_kind::unplayed_note), count_of(survey.unplayed_notes),
                                    place_text(survey.unplayed_notes.first).c_str()));
    }
    if (survey.out_of_tune.count != 0) {
        lines.push_back(format_line("%s: %u notes more than 50 cents off their pitch, worst %+.0f cents, first %s\n",
                                    finding_label(finding_kind::out_of_tune), count_of(survey.out_of_tune),
                                    survey.worst_cents,
                                    place_text(survey.out_of_tune.first).c_str()));
    }
    if (survey.speed_commands.count != 0) {
        lines.push_back(format_line("%s: %u speed or tempo commands, first %s; the whole song plays at "
                                    "tempo %u and BPM %u\n",
                                    finding_label(finding_kind::speed_command), count_of(survey.speed_commands), place_text(survey.speed_commands.first).c_str(),
                                    static_cast<unsigned>(header.tempo), static_cast<unsigned>(header.bpm)));
    }
    if (survey.unsupported_cells.count != 0) {
        lines.push_back(format_line("%s: %u cells in channel 0 or 1 with a volume or an effect the "
                                    "engine lacks, first %s\n",
                                    finding_label(finding_kind::unsupported_cell), count_of(survey.unsupported_cells),
                                    place_text(survey.unsupported_cells.first).c_str()));
    }
    const std::size_t dropped_rows = survey.rows - song_block_bytes * summary.steps;
    if (dropped_rows != 0) {
        lines.push_back(format_line("Dropped rows: the last %u rows, after the last whole step of 8\n",
                                    static_cast<unsigned>(dropped_rows)));
    }
    if (summary.played_steps < summary.steps) {
        lines.push_back(format_line("Early end: block 256's number reads as the end of the song at step %u of %u\n",
                                    static_cast<unsigned>(summary.played_steps + 1),
                                    static_cast<unsigned>(summary.steps)));
    }
    if (summary.cut) {
        lines.push_back(format_line("Cut: the preview holds only the first %u minutes of the song\n",
                                    static_cast<unsigned>(summary.max_samples / (60 * preview_sample_rate))));
    }
    if (lines.empty()) lines.push_back("Nothing in the song that the engine will not play\n");
    return lines;
}

}  // namespace

double cents_off(std::uint8_t note, std::uint8_t code) {
    const double engine_hz = engine_rate / code;
    return 1200.0 * std::log2(engine_hz / note_frequency(note));
}

song_survey survey_song(const module_image& image, const song_header& header, const note_code_table& note_codes,
                        bool keep_marks) {
    song_survey survey;
    survey.keep_marks = keep_marks;
    const song_patterns patterns = locate_song_patterns(image, header);
    for (std::size_t position = 0; position < played_positions(header); ++position) {
        const unsigned number = header.order_table[position];
        const pattern_location& location = patterns.by_number[number];
        cell_place place;
        place.position = position;
        place.pattern = number;
        place.song_row = survey.rows;
        survey_position(image, location, header.channel_count, note_codes, place, survey);
        survey.rows += location.row_count;
    }
    return survey;
}

namespace {

// How the song plays on the machine against the engine's units: its length,
// and its pitch from the ticks alone, the pauses aside.
std::string machine_line(const preview_summary& summary, std::uint64_t ticks) {
    if (summary.t_states == 0) {
        return "Machine: ideal, the engine's units: 59 T-states a tick at 3.5 MHz, no pauses\n";
    }
    const double ideal_seconds = static_cast<double>(ticks) * t_states_per_tick / t_states_per_second;
    const double seconds = static_cast<double>(summary.t_states) / summary.clock_hz;
    const double tick_seconds =
        static_cast<double>(summary.t_states - summary.paused) / static_cast<double>(ticks) / summary.clock_hz;
    const double longer = ideal_seconds > 0 ? 100.0 * (seconds / ideal_seconds - 1.0) : 0.0;
    const double flatter = 1200.0 * std::log2(tick_seconds * t_states_per_second / t_states_per_tick);
    return format_line("Machine: %s at %.4f MHz: %.2f %% %s and %.1f cents %s than the engine's units\n",
                       summary.machine_title.c_str(), summary.clock_hz / 1e6, std::fabs(longer),
                       longer >= 0 ? "longer" : "shorter", std::fabs(flatter), flatter >= 0 ? "flatter" : "sharper");
}

}  // namespace

std::vector<std::string> report_lines(const song_survey& survey, const preview_summary& summary,
                                      const song_header& header) {
    const std::uint64_t ticks = summary.played_steps * song_block_bytes * summary.row_ticks;
    // Tenths of a second, rounded: a tick is 59/3500000 s, or the machine's T-states at its clock.
    const std::uint64_t t_states = summary.t_states != 0 ? summary.t_states : ticks * t_states_per_tick;
    const std::uint64_t clock = summary.t_states != 0 ? summary.clock_hz : t_states_per_second;
    const std::uint64_t tenths = (t_states * 10 + clock / 2) / clock;
    const std::size_t rows = song_block_bytes * summary.played_steps;
    const double row_ms = summary.t_states != 0 && rows != 0
                              ? 1000.0 * static_cast<double>(t_states) / static_cast<double>(clock) /
                                    static_cast<double>(rows)
                              : static_cast<double>(summary.row_ticks) * t_states_per_tick / (t_states_per_second / 1000.0);
    std::vector<std::string> lines;
    lines.push_back(format_line("Length: %u:%04.1f (%u rows of %.1f ms)\n", static_cast<unsigned>(tenths / 600),
                                static_cast<double>(tenths % 600) / 10.0,
                                static_cast<unsigned>(song_block_bytes * summary.steps), row_ms));
    lines.push_back(format_line("Blocks: %u of 255\n", static_cast<unsigned>(summary.blocks)));
    lines.push_back(format_line("Song data: %u bytes\n",
                                static_cast<unsigned>(song_data_size(summary.steps, summary.blocks))));
    lines.push_back(machine_line(summary, ticks));
    if (!summary.speaker_name.empty()) {
        lines.push_back(format_line("Speaker: %s: %s\n", summary.speaker_name.c_str(), summary.speaker_title.c_str()));
    }
    for (std::string& line : finding_lines(survey, summary, header)) lines.push_back(std::move(line));
    return lines;
}
