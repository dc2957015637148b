// The engine's sound, from the song's assembled bytes: the order pairs and
// blocks are read as the engine (engine/player.asm) reads them, every row
// lasts 2 x tempo word engine ticks, and each channel's code becomes a square
// wave whose period is the code in ticks. The two channels' levels are added
// and box-filtered into 16-bit samples at 44100 Hz.
#pragma once

#include "engine/player_timing.h"
#include "engine/song_data.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

constexpr std::uint32_t preview_sample_rate = 44100;
// A sounding channel is this far above or below 0; two channels add.
constexpr int channel_level = 8192;
// The hit's noise lasts 20 ms of its row, in the player's whole windows.
constexpr std::uint32_t hit_ticks = 2 * player_hit_windows;
// The longest preview: 60 minutes.
constexpr std::uint64_t longest_preview_samples = 60ull * 60 * preview_sample_rate;

// The hit's noise repeats every this many ticks: the engine keeps it in a
// page of its memory.
constexpr std::uint32_t noise_period = 254;

// The hit's one-bit noise, the engine's table of it: the bits shifted out of
// a 16-bit register (seed 0xACE1) shifted left once a tick, with feedback
// 0x002D whenever a 1 leaves it; true is high.
bool noise_level(std::uint32_t tick_of_hit);

// Code 255 plays as 254: the engine has 256 places for a wave and its wrap.
constexpr std::uint32_t period_of_code(std::uint8_t code) { return code == 255 ? 254u : code; }

// Ticks in a row: 2 x the tempo word as the engine reads it, its low 16 bits
// with 0 standing for 65536.
std::uint64_t row_ticks_for(std::int32_t tempo_word);

// Samples that `ticks` engine ticks last, rounded to the nearest whole sample.
std::uint64_t samples_for_ticks(std::uint64_t ticks);

// Ticks on which both channels keep their levels: +1 high, -1 low, 0 silent.
struct level_run {
    int level0 = 0;
    int level1 = 0;
    std::uint64_t ticks = 0;
};
// Receives the runs in order; returning false stops the song.
using level_run_sink = std::function<bool(const level_run& run)>;

// Which voice a preview plays: both, or one alone with the other's writes
// held low (silent), at the same timing. The hit is voice 0's.
enum class voice_solo : std::uint8_t { both, voice0, voice1 };

// The levels of `run` as heard with `solo`: the voice left out silent.
inline level_run heard_levels(const level_run& run, voice_solo solo) {
    return level_run{solo == voice_solo::voice1 ? 0 : run.level0, solo == voice_solo::voice0 ? 0 : run.level1, run.ticks};
}

// Plays the steps from the first to the last into `put`, each row lasting
// `row_ticks`; false when `put` stopped it.
bool play_song_levels(const std::vector<std::uint8_t>& song_data, std::uint64_t row_ticks, const level_run_sink& put);

// Receives samples a piece at a time, at most this many at once; returning
// false stops the render.
constexpr std::size_t render_piece_samples = 4096;
using sample_sink = std::function<bool(const std::int16_t* samples, std::size_t count)>;

struct render_request {
    const std::vector<std::uint8_t>& song_data;
    std::uint64_t row_ticks = 0;    // row_ticks_for(tempo word): 2 and up
    std::uint64_t max_samples = 0;  // the render stops after this many samples
    voice_solo solo = voice_solo::both;
};

// Renders the played steps from the first to the last, or to `max_samples`,
// into `put`; false when `put` failed. Gives exactly
// min(samples_for_ticks(steps x 8 x row_ticks), max_samples) samples.
bool render_song(const render_request& request, const sample_sink& put);
