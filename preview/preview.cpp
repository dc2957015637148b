#include "preview/preview.h"

#include "engine/song_data.h"

preview_plan plan_preview(const converted_song& song, std::uint64_t max_samples) {
    preview_plan plan;
    const packed_song& packed = song.packed;
    plan.song_data = assemble_song_data(song);
    preview_summary& summary = plan.summary;
    summary.row_ticks = row_ticks_for(song.tempo_word);
    summary.steps = packed.orders.entries.size();
    summary.played_steps = played_steps(plan.song_data);
    summary.blocks = packed.blocks.blocks.size();
    const std::uint64_t song_samples = samples_for_ticks(summary.played_steps * song_block_bytes * summary.row_ticks);
    summary.cut = song_samples > max_samples;
    summary.max_samples = max_samples;
    plan.samples = summary.cut ? max_samples : song_samples;
    return plan;
}

bool put_preview_wav(const preview_plan& plan, const byte_piece_sink& put) {
    const render_request request{plan.song_data, plan.summary.row_ticks, plan.samples};
    return put_wav(request, plan.samples, put);
}

std::vector<std::string> preview_report(const module_image& image, const preview_plan& plan) {
    const song_header header = *read_song_header(image);
    return report_lines(survey_song(image, header, build_note_codes()), plan.summary, header);
}
