#include "preview/engine_model.h"

#include "convert/engine_units.h"
#include "preview/row_walk.h"

#include <limits>

namespace {

// Time is counted in units of 1/(44100 x 35000) s, so that both a tick and
// a sample are whole numbers of them: a tick is 59/3500000 s and a sample
// 1/44100 s, in the ratio 26019 : 35000.
constexpr std::uint64_t units_per_tick = 26019;
constexpr std::uint64_t units_per_sample = 35000;
static_assert(units_per_tick * t_states_per_second == t_states_per_tick * preview_sample_rate * units_per_sample,
              "a tick and a sample in whole units");


// The exact box filter: every sample is the mean of the level over its
// 1/44100 s, rounded to the nearest integer (halves away from zero).
struct box_filter {
    const sample_sink& put;
    std::uint64_t limit;
    std::uint64_t produced = 0;
    std::int64_t sum = 0;       // level x units of the sample being filled
    std::uint64_t filled = 0;   // units of it so far
    std::int16_t* piece;       // render_piece_samples samples, filled before each is handed on
    std::size_t used = 0;
    bool failed = false;
};

bool flush_samples(box_filter& filter) {
    if (filter.used != 0 && !filter.failed) filter.failed = !filter.put(filter.piece, filter.used);
    filter.used = 0;
    return !filter.failed;
}

// Closes the sample being filled; false once the limit is reached or the sink failed.
bool close_sample(box_filter& filter) {
    const std::int64_t half = units_per_sample / 2;
    const std::int64_t sum = filter.sum;
    const std::int64_t mean = sum >= 0 ? (sum + half) / static_cast<std::int64_t>(units_per_sample)
                                       : -((-sum + half) / static_cast<std::int64_t>(units_per_sample));
    filter.piece[filter.used++] = static_cast<std::int16_t>(mean);
    filter.sum = 0;
    filter.filled = 0;
    ++filter.produced;
    if (filter.used == render_piece_samples && !flush_samples(filter)) return false;
    return filter.produced < filter.limit;
}

// Holds `level` for `ticks` ticks; false once the limit is reached or the sink failed.
bool hold_level(box_filter& filter, int level, std::uint64_t ticks) {
    std::uint64_t units = ticks * units_per_tick;
    while (units != 0) {
        const std::uint64_t room = units_per_sample - filter.filled;
        if (units < room) {
            filter.sum += static_cast<std::int64_t>(level) * static_cast<std::int64_t>(units);
            filter.filled += units;
            return true;
        }
        filter.sum += static_cast<std::int64_t>(level) * static_cast<std::int64_t>(room);
        units -= room;
        if (!close_sample(filter)) return false;
    }
    return true;
}

// The noise table, made once as the engine makes it when it starts.
struct noise_table {
    bool levels[noise_period];
    noise_table() : levels() {
        std::uint16_t state = 0xACE1;
        for (bool& level : levels) {
            level = (state & 0x8000) != 0;
            state = static_cast<std::uint16_t>(state << 1);
            if (level) state ^= 0x002D;
        }
    }
};

}  // namespace

bool noise_level(std::uint32_t tick_of_hit) {
    static const noise_table table;
    return table.levels[tick_of_hit % noise_period];
}

std::uint64_t row_ticks_for(std::int32_t tempo_word) {
    const auto word = static_cast<std::uint32_t>(tempo_word) & 0xFFFFu;
    return 2 * static_cast<std::uint64_t>(word == 0 ? 0x10000u : word);
}

bool play_song_levels(const std::vector<std::uint8_t>& song_data, std::uint64_t row_ticks, const level_run_sink& put) {
    return row_walk::play_rows(song_data, row_ticks, row_walk::no_row_hook, put);
}

std::uint64_t samples_for_ticks(std::uint64_t ticks) {
    return (ticks * units_per_tick + units_per_sample / 2) / units_per_sample;
}

bool render_song(const render_request& request, const sample_sink& put) {
    const std::size_t steps = played_steps(request.song_data);
    const std::uint64_t song = samples_for_ticks(steps * song_block_bytes * request.row_ticks);
    std::int16_t piece[render_piece_samples];  // left uninitialised: each sample is written before it is handed on
    box_filter filter{put, song < request.max_samples ? song : request.max_samples, 0, 0, 0, piece, 0, false};
    if (filter.limit == 0) return true;
    const bool more = row_walk::play_rows(request.song_data, request.row_ticks, row_walk::no_row_hook,
                                          [&filter, &request](const level_run& played) {
        const level_run run = heard_levels(played, request.solo);
        return hold_level(filter, (run.level0 + run.level1) * channel_level, run.ticks);
    });
    // The song may end inside its last sample: the rest of that sample is silence.
    if (more && filter.produced < filter.limit && filter.filled != 0) close_sample(filter);
    flush_samples(filter);
    return !filter.failed;
}
