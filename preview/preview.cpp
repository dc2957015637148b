#include "preview/preview.h"

#include "engine/song_data.h"

#include <algorithm>
#include <limits>

namespace {

machine_request request_for(const preview_plan& plan) {
    machine_request request{plan.song_data, static_cast<std::uint32_t>(plan.summary.row_ticks / 2), *plan.machine};
    request.solo = plan.solo;
    set_machine_call(request, plan.call);
    return request;
}

// How far a real machine's song is timed: no further than the preview goes,
// since past it no sample depends on the timing.
std::uint64_t timing_limit(const preview_plan& plan) {
    return (plan.summary.max_samples + 1) * plan.machine->clock_hz / preview_sample_rate;
}

// The summary's length and the samples, from the song's timing on a real
// machine up to timing_limit.
void take_timing(preview_plan& plan, const machine_timing& timing) {
    preview_summary& summary = plan.summary;
    summary.t_states = timing.end;
    summary.paused = timing.paused;
    std::uint64_t song_samples = machine_samples(*plan.machine, timing);
    if (!timing.whole && timing.ticks != 0) {
        // A song the preview cuts: its length there, and its pauses, at the rate of the part timed.
        const double song_ticks = static_cast<double>(summary.played_steps * song_block_bytes * summary.row_ticks);
        const double scale = song_ticks / static_cast<double>(timing.ticks);
        summary.t_states = static_cast<std::uint64_t>(static_cast<double>(timing.end) * scale);
        summary.paused = static_cast<std::uint64_t>(static_cast<double>(timing.paused) * scale);
        song_samples = summary.max_samples + 1;
    }
    summary.cut = song_samples > summary.max_samples;
    plan.samples = summary.cut ? summary.max_samples : song_samples;
}

void take_ideal_length(preview_plan& plan) {
    preview_summary& summary = plan.summary;
    const std::uint64_t song_samples =
        samples_for_ticks(summary.played_steps * song_block_bytes * summary.row_ticks);
    summary.cut = song_samples > summary.max_samples;
    plan.samples = summary.cut ? summary.max_samples : song_samples;
}

}  // namespace

// How a plan's preview is made: in the engine's units, or by the walk of the
// player's writes on a machine. The plan picks one, once (untimed_plan).
struct preview_back_end {
    // The plan's length and samples, from the untimed plan.
    void (*take_length)(preview_plan& plan);
    // The plan's samples into `put`; false when `put` failed.
    bool (*render)(const preview_plan& plan, const sample_sink& put);
    // Plans the length and writes the WAV as put_preview_wav_once promises.
    bool (*put_wav_once)(preview_plan& plan, const byte_piece_sink& put, const header_rewrite& rewrite);
    // Each row's start in seconds from the first write, for the rows the
    // picture holds: every row the song plays, or, when the preview is cut,
    // the rows that start before the cut; past the cut nothing is timed.
    std::vector<double> (*row_seconds)(const preview_plan& plan);
};

namespace {

void time_on_machine(preview_plan& plan) {
    take_timing(plan, time_machine_song(request_for(plan), timing_limit(plan)));
}

bool render_ideal(const preview_plan& plan, const sample_sink& put) {
    return render_song(render_request{plan.song_data, plan.summary.row_ticks, plan.samples, plan.solo}, put);
}

bool render_on_machine(const preview_plan& plan, const sample_sink& put) {
    return render_machine_song(request_for(plan), plan.samples, put, *plan.speaker);
}

// The engine's units: the length is known before the render.
bool put_ideal_wav_once(preview_plan& plan, const byte_piece_sink& put, const header_rewrite&) {
    take_ideal_length(plan);
    return put_preview_wav(plan, put);
}

bool put_machine_wav_once(preview_plan& plan, const byte_piece_sink& put, const header_rewrite& rewrite) {
    const machine_request request = request_for(plan);
    machine_render rendered;
    // The header's sizes are not known yet: it is written again at the end.
    const bool ok = put_wav(0,
                            [&](const sample_sink& samples) {
                                rendered = render_and_time_machine_song(request, plan.summary.max_samples, samples, *plan.speaker);
                                return rendered.ok;
                            },
                            put);
    if (!ok) return false;
    if (rendered.timing.whole) {
        take_timing(plan, rendered.timing);
    } else {
        // Cut: the length is the part timed up to the limit's, as plan_preview has it.
        time_on_machine(plan);
    }
    return rewrite(wav_header(rendered.samples));
}

// A row before the cut starts before the WAV's last sample ends: t / clock < samples / rate.
bool before_cut(const preview_plan& plan, std::uint64_t t_state, std::uint64_t clock) {
    return !plan.summary.cut || t_state * preview_sample_rate < plan.samples * clock;
}

std::vector<double> ideal_row_seconds(const preview_plan& plan) {
    std::vector<double> seconds;
    const std::size_t rows = plan.summary.played_steps * song_block_bytes;
    const std::uint64_t row_t_states = plan.summary.row_ticks * t_states_per_tick;
    const double row_seconds = static_cast<double>(plan.summary.row_ticks) * t_states_per_tick / t_states_per_second;
    for (std::size_t r = 0; r < rows && before_cut(plan, r * row_t_states, t_states_per_second); ++r) {
        seconds.push_back(static_cast<double>(r) * row_seconds);
    }
    return seconds;
}

std::vector<double> machine_row_seconds(const preview_plan& plan) {
    std::vector<double> seconds;
    const std::uint64_t limit = plan.summary.cut ? timing_limit(plan) : std::numeric_limits<std::uint64_t>::max();
    for (const std::uint64_t t : machine_row_starts(request_for(plan), limit)) {
        if (!before_cut(plan, t, plan.machine->clock_hz)) break;
        seconds.push_back(static_cast<double>(t) / plan.machine->clock_hz);
    }
    return seconds;
}

constexpr preview_back_end engine_units_back_end{take_ideal_length, render_ideal, put_ideal_wav_once,
                                                 ideal_row_seconds};
constexpr preview_back_end machine_back_end{time_on_machine, render_on_machine, put_machine_wav_once,
                                            machine_row_seconds};

// Whether every row of the played steps is silence in both voices: code 0, no hit.
bool plays_silence(const std::vector<std::uint8_t>& song_data, std::size_t steps) {
    for (std::size_t step = 0; step < steps; ++step) {
        for (std::size_t row = 0; row < song_block_bytes; ++row) {
            const engine_row codes = step_row(song_data, step, row);
            if (codes.code0 != 0 || codes.code1 != 0) return false;
        }
    }
    return true;
}

// The plan before any timing: the song's bytes and what the summary knows
// without walking it.
preview_plan untimed_plan(const converted_song& song, std::uint64_t max_samples, const machine_spec& machine,
                          const speaker_spec& speaker, player_call call) {
    preview_plan plan;
    plan.call = call;
    const packed_song& packed = song.packed;
    plan.song_data = assemble_song_data(song);
    plan.machine = &machine;
    plan.back_end = has_frame(machine) ? &machine_back_end : &engine_units_back_end;
    preview_summary& summary = plan.summary;
    summary.row_ticks = row_ticks_for(song.tempo_word);
    summary.steps = packed.orders.entries.size();
    summary.played_steps = played_steps(plan.song_data);
    summary.blocks = packed.blocks.blocks.size();
    summary.silent = plays_silence(plan.song_data, summary.played_steps);
    summary.machine_name = machine.name;
    summary.machine_title = machine.title;
    if (plan.back_end == &machine_back_end) {
        plan.speaker = &speaker;
        summary.speaker_name = speaker.name;
        summary.speaker_title = speaker.title;
    }
    summary.clock_hz = machine.clock_hz;
    summary.max_samples = max_samples;
    return plan;
}

}  // namespace

preview_plan plan_preview(const converted_song& song, std::uint64_t max_samples, const machine_spec& machine,
                          const speaker_spec& speaker, player_call call) {
    preview_plan plan = untimed_plan(song, max_samples, machine, speaker, call);
    plan.back_end->take_length(plan);
    return plan;
}

bool put_preview_wav(const preview_plan& plan, const byte_piece_sink& put) {
    return put_wav(plan.samples, [&plan](const sample_sink& samples) { return plan.back_end->render(plan, samples); },
                   put);
}

bool put_preview_wav_once(const converted_song& song, std::uint64_t max_samples, const machine_spec& machine,
                          preview_plan& plan, const byte_piece_sink& put, const header_rewrite& rewrite,
                          const speaker_spec& speaker, voice_solo solo, player_call call) {
    plan = untimed_plan(song, max_samples, machine, speaker, call);
    plan.solo = solo;
    return plan.back_end->put_wav_once(plan, put, rewrite);
}

std::vector<std::string> preview_report(const module_image& image, const preview_plan& plan) {
    const song_header header = *read_song_header(image);
    return report_lines(survey_song(image, header, build_note_codes()), plan.summary, header);
}

preview_picture picture_of(const module_image& image, const preview_plan& plan) {
    preview_picture picture;
    const song_header header = *read_song_header(image);
    song_survey survey = survey_song(image, header, build_note_codes(), true);
    picture.report = report_lines(survey, plan.summary, header);
    picture.silent = plan.summary.silent;
    picture.row_seconds = plan.back_end->row_seconds(plan);
    const std::size_t rows = picture.row_seconds.size();
    for (std::size_t r = 0; r < rows; ++r) {
        picture.row_codes.push_back(step_row(plan.song_data, r / song_block_bytes, r % song_block_bytes));
    }
    picture.marks = std::move(survey.marks);
    if (plan.summary.cut) {
        // The marks past the cut have no row in the picture to stand at.
        const auto past_cut = [rows](const survey_mark& mark) { return mark.place.song_row >= rows; };
        picture.marks.erase(std::remove_if(picture.marks.begin(), picture.marks.end(), past_cut), picture.marks.end());
    }
    return picture;
}

std::string song_length_on(const converted_song& song, const machine_spec& machine, player_call call) {
    return song_length_text(plan_preview(song, longest_preview_samples, machine, default_speaker(), call).summary);
}
