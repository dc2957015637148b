// Measurements on recorded sound at 44100 Hz, for holding the preview to an
// emulator's recording: edges, the lag of one recording behind another,
// 1/3-octave band levels and a held note's warble. Times are in samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The samples of a 16-bit mono WAV, from its "data" chunk; empty when it has none.
std::vector<double> wav_samples(const std::vector<std::uint8_t>& wav);
// The sample rate its "fmt " chunk names; 0 when it has none.
std::uint32_t wav_rate(const std::vector<std::uint8_t>& wav);

// A recording made at `factor` times 44100 Hz, brought down to 44100 Hz
// through a low-pass (a Kaiser-windowed sinc) flat to 14 kHz, half down at
// 19 kHz and 100 dB down from 24.1 kHz, so that nothing folds below 20 kHz
// (the preview's render passes as much: flat to 14 kHz, half at 18.5);
// then every factor-th sample, the first at the first.
std::vector<double> down_to_44100(const std::vector<double>& samples, unsigned factor);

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
// (the normalised correlation, 1 for a perfect match; the best of the whole
// lag's and of `other` read between samples within a sample of it).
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

// Two recordings' band levels compared section by section, as a listener
// hears a song: each `section` samples of `reference` in [from, to) (the
// last section too, when it holds half of that or more) against `other`
// `lag` samples later. In each section the bands within `floor_db` of that
// section's loudest, in either recording, are compared, every one against a
// single gain: the median of all the compared bands' differences. A section
// whose loudest band lies `quiet_db` or more below the loudest section's, in
// both, holds too little sound to weigh and is passed over.
struct band_range {
    double lowest_hz = 20;
    double highest_hz = 12700;
    double floor_db = 45;
    double quiet_db = 40;
};
struct band_difference {
    double section_from = 0;  // the section's first sample in `reference`
    double centre_hz = 0;
    double error_db = 0;      // reference less other, less the gain
};
struct section_bands {
    std::size_t sections = 0;        // compared
    std::size_t quiet_sections = 0;  // passed over
    double gain_db = 0;
    std::vector<band_difference> bands;  // every band compared, section by section
};
section_bands compare_section_bands(const std::vector<double>& reference, const std::vector<double>& other, double lag,
                                    double from, double to, double section, const band_range& range);

// How far a held note's period swings over [from, to): the 95th and 5th
// percentiles of the periods between rising crossings of the mean (after a
// moving average of five samples; each period the median of three in a
// row), over their median; 0 when there are fewer than 20 periods.
double warble(const std::vector<double>& samples, double from, double to);
