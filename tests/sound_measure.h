// Measurements on recorded sound at 44100 Hz, for holding the preview to an
// emulator's recording: edges, the lag of one recording behind another,
// 1/3-octave band levels and a held note's warble. Times are in samples.
#pragma once

#include <cstdint>
#include <vector>

// The samples of a 16-bit mono WAV, from its "data" chunk; empty when it has none.
std::vector<double> wav_samples(const std::vector<std::uint8_t>& wav);

// The sound's edges: at each sample, the mean of the three samples from it
// on less the mean of the three before. A step peaks there at its height;
// the level in silence, and a slow drift (a coupling's decay), give almost
// nothing; and little passes near 14.7 kHz and above, where the renders'
// last harmonics are.
std::vector<double> edge_signal(const std::vector<double>& samples);

// The largest edge, either way.
double largest_edge(const std::vector<double>& edges);

// The first sample in [from, to) whose edge exceeds `threshold` either way; -1 when none does.
double first_edge(const std::vector<double>& edges, double from, double to, double threshold);
// The last such sample in [from, to); -1 when none does.
double last_edge(const std::vector<double>& edges, double from, double to, double threshold);

// Where the first stretch of sound from `from` on ends: after its last edge
// that exceeds `threshold`, followed by `gap` samples with none, the point
// (between samples) where the edge falls through it. -1 when there is no
// sound, or no such gap before `to`.
double burst_end(const std::vector<double>& edges, double from, double to, double threshold, double gap);

// The lag of `other` behind `reference` that best matches the window [from,
// to) of `reference`: searched `search` samples either side of `around`,
// between samples by the parabola through the best three, with its score
// (the normalised correlation, 1 for a perfect match).
struct lag_match {
    double lag = 0;
    double score = -1;
    bool at_bound = false;  // the best was the search's end: the true lag may lie further
};
lag_match best_lag(const std::vector<double>& reference, const std::vector<double>& other, double from, double to,
                   double around, double search);

// The 1/3-octave bands from `lowest_hz` up to `highest_hz` (centres 1000 x
// 2^(k/3) Hz), and the level in each (dB, of the mean square) of
// samples [from, to), from a Welch average of Hann-windowed FFTs.
struct band_level {
    double centre_hz = 0;
    double db = 0;
};
std::vector<band_level> band_levels(const std::vector<double>& samples, double from, double to, double lowest_hz,
                                    double highest_hz);

// How far a held note's period swings over [from, to): the 95th and 5th
// percentiles of the periods between rising crossings of the mean (after a
// moving average of five samples; each period the median of three in a
// row), over their median; 0 when there are fewer than 20 periods.
double warble(const std::vector<double>& samples, double from, double to);
