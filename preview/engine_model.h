// The engine's sound, modelled from the song's assembled bytes: the order
// pairs and blocks are read as the engine reads them, every row lasts
// 2 x tempo word engine ticks, and each channel's code becomes a square wave
// whose period is the code in ticks. The two channels' levels are added and
// box-filtered into 16-bit samples at 44100 Hz.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

constexpr std::uint32_t preview_sample_rate = 44100;
// A sounding channel is this far above or below 0; two channels add.
constexpr int channel_level = 8192;
// The hit's noise lasts 20 ms of its row: 70000 T-states, whole ticks of 59.
constexpr std::uint32_t hit_ticks = 70000 / 59;
// The longest preview: 60 minutes.
constexpr std::uint64_t longest_preview_samples = 60ull * 60 * preview_sample_rate;

// The one-bit noise of the hit: a 16-bit Galois shift register (feedback
// 0x002D, period 65535) started afresh at every hit. Each tick shifts it left
// once; the bit shifted out is the tick's level, 1 high and 0 low.
struct noise_register {
    std::uint16_t state = 0xACE1;
};

inline bool next_noise_bit(noise_register& noise) {
    const bool bit = (noise.state & 0x8000) != 0;
    noise.state = static_cast<std::uint16_t>(noise.state << 1);
    if (bit) noise.state ^= 0x002D;
    return bit;
}

// The two codes of the row the engine plays, channel 0 first.
struct engine_row {
    std::uint8_t code0 = 0;
    std::uint8_t code1 = 0;
};

// The eight-row steps the engine plays from `song_data` (as assemble_song_data
// lays it out): the order pairs up to the first whose channel-0 number is 0.
std::size_t played_steps(const std::vector<std::uint8_t>& song_data);

// The codes of row `row` (0 to 7) of step `step`: each channel's number n
// names the eight bytes at block base + 8 n, read as the engine reads memory
// (16-bit addresses; a byte outside the song reads as 0).
engine_row step_row(const std::vector<std::uint8_t>& song_data, std::size_t step, std::size_t row);

// Samples that `ticks` engine ticks last, rounded to the nearest whole sample.
std::uint64_t samples_for_ticks(std::uint64_t ticks);

// Receives samples a piece at a time, at most this many at once; returning
// false stops the render.
constexpr std::size_t render_piece_samples = 4096;
using sample_sink = std::function<bool(const std::int16_t* samples, std::size_t count)>;

struct render_request {
    const std::vector<std::uint8_t>& song_data;
    std::uint64_t row_ticks = 0;    // 2 x tempo word, at least 2
    std::uint64_t max_samples = 0;  // the render stops after this many samples
};

// Renders the played steps from the first to the last, or to `max_samples`,
// into `put`; false when `put` failed. Gives exactly
// min(samples_for_ticks(steps x 8 x row_ticks), max_samples) samples.
bool render_song(const render_request& request, const sample_sink& put);
