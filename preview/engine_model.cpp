#include "preview/engine_model.h"

#include "convert/engine_units.h"

#include <limits>

namespace {

// Time is counted in units of 1/(44100 x 35000) s, so that both a tick and
// a sample are whole numbers of them: a tick is 59/3500000 s and a sample
// 1/44100 s, in the ratio 26019 : 35000.
constexpr std::uint64_t units_per_tick = 26019;
constexpr std::uint64_t units_per_sample = 35000;
static_assert(units_per_tick * t_states_per_second == t_states_per_tick * preview_sample_rate * units_per_sample,
              "a tick and a sample in whole units");

constexpr std::uint64_t never = std::numeric_limits<std::uint64_t>::max();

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

// One channel's square wave: high for the first half of each period of
// `code` ticks (the longer half when the period is odd), low for the rest.
struct square_wave {
    std::uint8_t code = 0;
    std::uint32_t phase = 0;  // ticks into the current period
};

// A new code starts a new period at the row's start; the same code runs on.
void start_row(square_wave& wave, std::uint8_t code) {
    if (code == wave.code) return;
    wave.code = code;
    wave.phase = 0;
}

int wave_level(const square_wave& wave) {
    if (wave.code == 0) return 0;
    return wave.phase < (period_of_code(wave.code) + 1) / 2 ? 1 : -1;
}

// Ticks until the wave's level changes.
std::uint64_t ticks_to_edge(const square_wave& wave) {
    const std::uint32_t period = period_of_code(wave.code);
    const std::uint32_t high = (period + 1) / 2;
    if (period == 0 || high == period) return never;  // silent, or a period of one tick: always high
    return wave.phase < high ? high - wave.phase : period - wave.phase;
}

void advance_wave(square_wave& wave, std::uint64_t ticks) {
    if (ticks_to_edge(wave) == never) return;
    wave.phase += static_cast<std::uint32_t>(ticks);  // at most up to the next edge
    if (wave.phase == period_of_code(wave.code)) wave.phase = 0;
}

struct engine_state {
    square_wave channel0;
    square_wave channel1;
};

// Plays one row into `put` as runs of equal levels: channel 0's wave, or its
// hit, with channel 1's wave.
template <typename Sink>
bool play_row(const Sink& put, engine_state& state, engine_row codes, std::uint64_t row_ticks) {
    const bool hit = codes.code0 == hit_marker;
    start_row(state.channel0, codes.code0);
    start_row(state.channel1, codes.code1);
    const std::uint64_t noise_ticks = hit ? (hit_ticks < row_ticks ? hit_ticks : row_ticks) : 0;
    for (std::uint64_t tick = 0; tick < row_ticks;) {
        std::uint64_t run = row_ticks - tick;
        int level0 = 0;
        if (tick < noise_ticks) {
            level0 = noise_level(static_cast<std::uint32_t>(tick)) ? 1 : -1;
            run = 1;
        } else if (!hit) {
            level0 = wave_level(state.channel0);
            const std::uint64_t edge = ticks_to_edge(state.channel0);
            if (edge < run) run = edge;
        }
        const std::uint64_t edge1 = ticks_to_edge(state.channel1);
        if (edge1 < run) run = edge1;
        if (!put(level_run{level0, wave_level(state.channel1), run})) return false;
        if (!hit) advance_wave(state.channel0, run);
        advance_wave(state.channel1, run);
        tick += run;
    }
    return true;
}

template <typename Sink>
bool play_rows(const std::vector<std::uint8_t>& song_data, std::uint64_t row_ticks, const Sink& put) {
    const std::size_t steps = played_steps(song_data);
    engine_state state;
    for (std::size_t step = 0; step < steps; ++step) {
        for (std::size_t row = 0; row < song_block_bytes; ++row) {
            if (!play_row(put, state, step_row(song_data, step, row), row_ticks)) return false;
        }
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
    return play_rows(song_data, row_ticks, put);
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
    const bool more = play_rows(request.song_data, request.row_ticks, [&filter](const level_run& run) {
        return hold_level(filter, (run.level0 + run.level1) * channel_level, run.ticks);
    });
    // The song may end inside its last sample: the rest of that sample is silence.
    if (more && filter.produced < filter.limit && filter.filled != 0) close_sample(filter);
    flush_samples(filter);
    return !filter.failed;
}
