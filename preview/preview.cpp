#include "preview/preview.h"

#include "engine/song_data.h"

namespace {

machine_request request_for(const preview_plan& plan) {
    return machine_request{plan.song_data, static_cast<std::uint32_t>(plan.summary.row_ticks / 2), *plan.machine};
}

}  // namespace

preview_plan plan_preview(const converted_song& song, std::uint64_t max_samples, const machine_spec& machine) {
    preview_plan plan;
    const packed_song& packed = song.packed;
    plan.song_data = assemble_song_data(song);
    plan.machine = &machine;
    preview_summary& summary = plan.summary;
    summary.row_ticks = row_ticks_for(song.tempo_word);
    summary.steps = packed.orders.entries.size();
    summary.played_steps = played_steps(plan.song_data);
    summary.blocks = packed.blocks.blocks.size();
    summary.machine_name = machine.name;
    summary.machine_title = machine.title;
    summary.clock_hz = machine.clock_hz;
    std::uint64_t song_samples = 0;
    if (machine.kind == machine_kind::ideal) {
        song_samples = samples_for_ticks(summary.played_steps * song_block_bytes * summary.row_ticks);
    } else {
        // Timed no further than the preview goes: past it, no sample depends on the timing.
        const std::uint64_t limit = (max_samples + 1) * machine.clock_hz / preview_sample_rate;
        const machine_timing timing = time_machine_song(request_for(plan), limit);
        summary.t_states = timing.end;
        summary.paused = timing.paused;
        song_samples = machine_samples(machine, timing);
        if (!timing.whole && timing.ticks != 0) {
            // A song the preview cuts: its length there, and its pauses, at the rate of the part timed.
            const double song_ticks = static_cast<double>(summary.played_steps * song_block_bytes * summary.row_ticks);
            const double scale = song_ticks / static_cast<double>(timing.ticks);
            summary.t_states = static_cast<std::uint64_t>(static_cast<double>(timing.end) * scale);
            summary.paused = static_cast<std::uint64_t>(static_cast<double>(timing.paused) * scale);
            song_samples = max_samples + 1;
        }
    }
    summary.cut = song_samples > max_samples;
    summary.max_samples = max_samples;
    plan.samples = summary.cut ? max_samples : song_samples;
    return plan;
}

bool put_preview_wav(const preview_plan& plan, const byte_piece_sink& put) {
    if (plan.machine->kind == machine_kind::ideal) {
        const render_request request{plan.song_data, plan.summary.row_ticks, plan.samples};
        return put_wav(plan.samples, [&request](const sample_sink& samples) { return render_song(request, samples); },
                       put);
    }
    const machine_request request = request_for(plan);
    return put_wav(plan.samples,
                   [&](const sample_sink& samples) { return render_machine_song(request, plan.samples, samples); },
                   put);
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
    picture.marks = std::move(survey.marks);
    const std::size_t rows = plan.summary.played_steps * song_block_bytes;
    for (std::size_t r = 0; r < rows; ++r) {
        picture.row_codes.push_back(step_row(plan.song_data, r / song_block_bytes, r % song_block_bytes));
    }
    if (plan.machine->kind == machine_kind::ideal) {
        const double row_seconds = static_cast<double>(plan.summary.row_ticks) * t_states_per_tick / t_states_per_second;
        for (std::size_t r = 0; r < rows; ++r) picture.row_seconds.push_back(static_cast<double>(r) * row_seconds);
    } else {
        for (const std::uint64_t t : machine_row_starts(request_for(plan))) {
            picture.row_seconds.push_back(static_cast<double>(t) / plan.machine->clock_hz);
        }
    }
    return picture;
}
