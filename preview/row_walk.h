// The walk over a song's rows that both the engine model and the machine
// model take: each channel's square wave, the hit's noise, and what the
// player does at each row's start. Internal to the preview.
#pragma once

#include "convert/engine_units.h"
#include "engine/player_timing.h"
#include "preview/engine_model.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace row_walk {

constexpr std::uint64_t never = std::numeric_limits<std::uint64_t>::max();

// One channel's square wave: high for the first half of each period of
// `code` ticks (the longer half when the period is odd), low for the rest.
struct square_wave {
    std::uint8_t code = 0;
    std::uint32_t phase = 0;  // ticks into the current period
};

// A new code starts a new period at the row's start; the same code runs on.
inline void start_row(square_wave& wave, std::uint8_t code) {
    if (code == wave.code) return;
    wave.code = code;
    wave.phase = 0;
}

inline int wave_level(const square_wave& wave) {
    if (wave.code == 0) return 0;
    return wave.phase < (period_of_code(wave.code) + 1) / 2 ? 1 : -1;
}

// Ticks until the wave's level changes.
inline std::uint64_t ticks_to_edge(const square_wave& wave) {
    const std::uint32_t period = period_of_code(wave.code);
    const std::uint32_t high = (period + 1) / 2;
    if (period == 0 || high == period) return never;  // silent, or a period of one tick: always high
    return wave.phase < high ? high - wave.phase : period - wave.phase;
}

inline void advance_wave(square_wave& wave, std::uint64_t ticks) {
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

// What the player does at the start of a row whose codes are `codes`, the
// `row`-th of its step, with the waves as the rows before left them.
inline row_start_path path_into(const engine_state& state, engine_row codes, std::size_t row, bool last_step) {
    row_start_path path;
    path.row = static_cast<std::uint8_t>(row);
    path.last_step = last_step;
    path.hit = codes.code0 == hit_marker;
    path.set0 = !path.hit && codes.code0 != state.channel0.code;
    path.set1 = codes.code1 != state.channel1.code;
    path.code0 = codes.code0;
    path.code1 = codes.code1;
    return path;
}

// For a walk that needs no word of the rows' starts.
inline bool no_row_hook(const row_start_path&) { return true; }

// Plays the steps from the first to the last: `on_row` hears of each row's
// start before `put` gets its runs; either returning false stops the song.
template <typename RowHook, typename Sink>
bool play_rows(const std::vector<std::uint8_t>& song_data, std::uint64_t row_ticks, const RowHook& on_row,
               const Sink& put) {
    const std::size_t steps = played_steps(song_data);
    engine_state state;
    for (std::size_t step = 0; step < steps; ++step) {
        for (std::size_t row = 0; row < song_block_bytes; ++row) {
            const engine_row codes = step_row(song_data, step, row);
            if (!on_row(path_into(state, codes, row, step + 1 == steps))) return false;
            if (!play_row(put, state, codes, row_ticks)) return false;
        }
    }
    return true;
}

}  // namespace row_walk
