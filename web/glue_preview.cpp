// The page's preview: the machine, speaker and voices it plays with, the
// report's marks with the converter's warnings merged in, its picture drawn
// from the plan first, then the WAV.
#include "web/glue_state.h"

#include <emscripten/emscripten.h>

namespace {

// One warning of the converter that names a played place: its line, and
// where it points.
struct warning_mark {
    std::uint32_t line = 0;
    std::uint32_t song_row = 0;
    std::uint32_t position = 0;
    std::uint32_t row = 0;
    std::uint32_t pattern = 0;
    std::uint32_t channel = no_channel_byte;
};

// The converter's warnings that name a played place, in the order of their lines.
std::vector<warning_mark> warning_marks() {
    const page_song& song = page.song;
    std::vector<warning_mark> found;
    const std::size_t played = song.positions.size() / 3;
    for (std::size_t line = 0; line < song.lines.size(); ++line) {
        const line_place& named = song.lines[line];
        if (!named.named || named.position >= played) continue;
        const std::uint32_t* at = &song.positions[3 * named.position];
        found.push_back({static_cast<std::uint32_t>(line), at[0] + named.row, named.position, named.row, at[1],
                         named.channel == no_channel ? no_channel_byte : named.channel});
    }
    return found;
}

// Keeps the marks of `picture` (the report's places, in song order as the
// walk finds them) with the converter's warnings merged in: a warning of a
// note the report marks as out of range is that mark; each other is a mark
// of its own, before the report's places of its row. Each mark's time, and
// each line's mark, are found here once.
void keep_marks(const preview_picture& picture, const preview_plan& plan) {
    page_song& song = page.song;
    song.line_marks.assign(song.lines.size(), -1);
    // The report's notes out of range by song row and channel, for the warnings that name them.
    std::vector<std::pair<std::uint64_t, std::size_t>> out_of_range;
    for (std::size_t i = 0; i < picture.marks.size(); ++i) {
        const survey_mark& mark = picture.marks[i];
        if (mark.kind == finding_kind::out_of_range) {
            out_of_range.push_back({static_cast<std::uint64_t>(mark.place.song_row) << 8 | mark.place.channel, i});
        }
    }
    std::sort(out_of_range.begin(), out_of_range.end());
    std::vector<warning_mark> added;
    std::vector<std::pair<std::size_t, std::uint32_t>> named;  // a report's mark and the warning's line that names it
    for (const warning_mark& warning : warning_marks()) {
        const std::uint64_t key = static_cast<std::uint64_t>(warning.song_row) << 8 | warning.channel;
        const auto found = warning.channel == no_channel_byte ? out_of_range.end()
            : std::lower_bound(out_of_range.begin(), out_of_range.end(), std::make_pair(key, std::size_t{0}));
        if (found != out_of_range.end() && found->first == key) {
            named.push_back({found->second, warning.line});
        } else {
            added.push_back(warning);
        }
    }
    std::stable_sort(added.begin(), added.end(),
                     [](const warning_mark& a, const warning_mark& b) { return a.song_row < b.song_row; });
    std::sort(named.begin(), named.end());

    const std::size_t total = picture.marks.size() + added.size();
    const double end = static_cast<double>(plan.samples) / preview_sample_rate;
    // Rows dropped after the last whole step play no time: their marks stand at the end.
    const auto time_of_row = [&](std::size_t row) { return row < picture.row_seconds.size() ? picture.row_seconds[row] : end; };
    song.marks.clear();
    song.marks.reserve(mark_words * total);
    song.mark_seconds.clear();
    song.mark_seconds.reserve(total);
    std::size_t next_named = 0;
    for (std::size_t i = 0, next = 0; i + next < total;) {
        const std::int32_t index = static_cast<std::int32_t>(i + next);
        if (next < added.size() && (i >= picture.marks.size() || added[next].song_row <= picture.marks[i].place.song_row)) {
            const warning_mark& warning = added[next++];
            song.marks.insert(song.marks.end(), {warning_mark_kind, warning.song_row, warning.position << 16 | warning.row,
                                                 warning.pattern << 8 | warning.channel, warning.line});
            song.mark_seconds.push_back(time_of_row(warning.song_row));
            song.line_marks[warning.line] = index;
            continue;
        }
        const cell_place& at = picture.marks[i].place;
        song.marks.insert(song.marks.end(), {static_cast<std::uint32_t>(picture.marks[i].kind),
                                             static_cast<std::uint32_t>(at.song_row),
                                             static_cast<std::uint32_t>(at.position << 16 | at.row),
                                             static_cast<std::uint32_t>(at.pattern << 8 | at.channel), no_line});
        song.mark_seconds.push_back(time_of_row(at.song_row));
        for (; next_named < named.size() && named[next_named].first == i; ++next_named) {
            song.line_marks[named[next_named].second] = index;
        }
        ++i;
    }
}

}  // namespace

// Keeps the report and the picture of `plan`: the marks, the rows (three
// numbers each), and the preview's length.
void keep_picture(const preview_plan& plan) {
    page_song& song = page.song;
    song.seconds = static_cast<double>(plan.samples) / preview_sample_rate;
    const preview_picture picture = picture_of(song.image, plan);
    song.report.clear();
    for (const std::string& line : picture.report) song.report += line;
    // report_lines' order: length, blocks, song data, the machine, the
    // speaker when there is one, then first among the findings the silence.
    const int before_findings = plan.summary.speaker_name.empty() ? 4 : 5;
    song.silence_line = picture.silent && picture.report.size() > static_cast<std::size_t>(before_findings)
                            ? before_findings
                            : -1;
    keep_marks(picture, plan);
    song.rows.clear();
    song.rows.reserve(3 * picture.row_seconds.size());
    for (std::size_t r = 0; r < picture.row_seconds.size() && r < picture.row_codes.size(); ++r) {
        song.rows.push_back(picture.row_seconds[r]);
        song.rows.push_back(picture.row_codes[r].code0);
        song.rows.push_back(picture.row_codes[r].code1);
    }
}

// Hands the render's progress to the worker's script, which tells the page.
EM_JS(void, tell_render_progress, (double done, double total), {
    if (typeof self.onRenderProgress === 'function') self.onRenderProgress(done, total);
});

// The preview: the machine, speaker and voices it plays with, its picture
// drawn from the plan first, then the WAV.
extern "C" {

// Chooses the machine, the speaker, the voices (-1 both, 0 or 1 that
// voice alone, as xm2tarv-preview --solo) by the names --machine and
// --speaker take, and the player's timing (`joystick` not 0: as
// xm2tarv-preview --joystick); 0 when both name one, else -1 and no change.
EMSCRIPTEN_KEEPALIVE int xm2tarv_choose(const char* machine_name, const char* speaker_name, int voice, int joystick) {
    const machine_spec* machine = machine_named(machine_name);
    const speaker_spec* speaker = speaker_named(speaker_name);
    if (machine == nullptr || speaker == nullptr) return page_failure;
    page.choices.machine = machine;
    page.choices.speaker = speaker;
    page.choices.solo = voice == 0 ? voice_solo::voice0 : voice == 1 ? voice_solo::voice1 : voice_solo::both;
    page.choices.call = joystick != 0 ? player_call::joystick : player_call::play;
    return page_success;
}

// Plans the preview as chosen and keeps its report and picture, before any
// sample is made, so that the page can draw the song while the WAV renders;
// 0 when there will be one.
EMSCRIPTEN_KEEPALIVE int xm2tarv_picture() {
    if (!playable()) return page_failure;
    page.song.plan = plan_preview(page.song.converted.song, page_preview_samples, *page.choices.machine,
                                  *page.choices.speaker, page.choices.call);
    keep_picture(*page.song.plan);
    return page_success;
}

// Renders the converted song's preview as chosen, and its report and its
// picture unless xm2tarv_picture has drawn them for it; 0 when there is a WAV.
EMSCRIPTEN_KEEPALIVE int xm2tarv_render() {
    if (!playable()) return page_failure;
    page_song& song = page.song;
    const page_choices& chosen = page.choices;
    const bool pictured = song.plan && song.plan->machine == chosen.machine && song.plan->speaker == chosen.speaker &&
                          song.plan->call == chosen.call;
    preview_plan plan = pictured ? *song.plan : plan_preview(song.converted.song, page_preview_samples, *chosen.machine,
                                                             *chosen.speaker, chosen.call);
    plan.solo = chosen.solo;
    const double total = static_cast<double>(wav_header_size + 2 * plan.samples);
    song.wav.clear();
    song.wav.reserve(static_cast<std::size_t>(wav_header_size + 2 * plan.samples));
    std::uint64_t next_progress = 0;
    put_preview_wav(plan, [&](const std::uint8_t* bytes, std::size_t size) {
        song.wav.insert(song.wav.end(), bytes, bytes + size);
        if (song.wav.size() >= next_progress) {
            tell_render_progress(static_cast<double>(song.wav.size()), total);
            next_progress = song.wav.size() + progress_every_bytes;
        }
        return true;
    });
    if (!pictured) keep_picture(plan);
    return page_success;
}

// The preview's report, or why there is none.
EMSCRIPTEN_KEEPALIVE const char* xm2tarv_report() { return page.song.report.c_str(); }
// The report's line that says why the engine plays nothing of the song, or -1.
EMSCRIPTEN_KEEPALIVE int xm2tarv_silence_line() { return page.song.silence_line; }
// The preview's length in seconds, once planned.
EMSCRIPTEN_KEEPALIVE double xm2tarv_preview_seconds() { return page.song.seconds; }
// The picture's marks in song order, five words each: the kind (the
// report's kinds, then one more for a converter's warning), the song row,
// the order position << 16 | the row, the pattern << 8 | the channel (#FF
// for a whole pattern), and the converter's line of a warning's mark
// (#FFFFFFFF for the report's).
EMSCRIPTEN_KEEPALIVE const std::uint32_t* xm2tarv_marks() { return page.song.marks.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t xm2tarv_mark_count() { return page.song.marks.size() / mark_words; }
// Each mark's time in seconds of the preview.
EMSCRIPTEN_KEEPALIVE const double* xm2tarv_mark_seconds() { return page.song.mark_seconds.data(); }
// Per line of the converter's messages, the mark its warning goes to, or -1.
EMSCRIPTEN_KEEPALIVE const std::int32_t* xm2tarv_line_marks() { return page.song.line_marks.data(); }
EMSCRIPTEN_KEEPALIVE const double* xm2tarv_rows() { return page.song.rows.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t xm2tarv_rows_count() { return page.song.rows.size() / 3; }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* xm2tarv_wav() { return page.song.wav.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t xm2tarv_wav_size() { return page.song.wav.size(); }

}  // extern "C"
