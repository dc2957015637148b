// The band-limited step the speaker's render puts at each change of level:
// a Kaiser-windowed sinc step, as differences for the samples about it, in
// integers made once from arithmetic that every IEEE 754 platform does alike,
// so that every build and the page give the same samples. Internal to the
// preview.
#pragma once

#include <cstdint>

// The step rises over this many samples each side of its place: 30 in all,
// with the cutoff and the window below a response flat to 14 kHz, 0.02 dB
// down at 15 kHz, 6 dB at 18.5 kHz, 53 dB at 22.05 kHz (half the rate: what
// lies above folds back below it), 71 dB at 22.5 kHz and 90 dB or more from
// 23 kHz on. Fifteen a side is the fewest that keeps every fold of a held
// note's harmonics and of the ticks' 59 kHz below -80 dBFS (the tests), and
// each sample a side costs every step of the speaker.
constexpr int step_half_width = 15;
// The step's place is taken to a 1024th of a sample: its time is off by at
// most 11 ns, far below what the stop band lets through.
constexpr int step_phases = 1024;
// Differences for the samples from step_half_width - 1 before the step's
// sample to step_half_width + 1 after it.
constexpr int step_taps = 2 * step_half_width + 1;
// Kept to a multiple of eight, the rest 0, so that a step adds them eight at a time.
constexpr int step_taps_padded = (step_taps + 7) / 8 * 8;
// A whole step's differences add up to exactly 2^this: each difference fits
// 16 bits, and so does a step of the speaker's whole swing, so that the
// render multiplies and adds them 16 bits by 16 into 32, eight at a time.
constexpr int step_shift = 14;
// The sinc's cutoff, half way down its transition band, and the window's
// shape (Kaiser's beta: about 90 dB down in the stop band).
constexpr double step_cutoff_hz = 18500.0;
constexpr double step_kaiser_beta = 9.0;

struct step_kernel {
    // For a step at sample i + p / step_phases (in samples whose centres are
    // the whole numbers), sample i - step_half_width + 1 + k takes taps[p][k].
    std::int16_t taps[step_phases][step_taps_padded];
};

// The kernel, made the first time it is asked for.
const step_kernel& band_limited_step();

// The step as Fuse's "TV speaker" makes it: its treble roll-off (some -5 dB
// at 5 kHz, -15 dB at 10 kHz, -26 dB at 15 kHz) in the step itself, 11
// samples wide, the rest of the taps 0.
const step_kernel& tv_speaker_step();

// The sinc step's value at `t` samples from the step's place, from 0 long
// before it to 1 long after, in doubles: what the kernel's integers round.
double sinc_step_at(double t);
