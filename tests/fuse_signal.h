// What the Fuse check reads in a recording or a preview: a WAV's samples,
// edges, crossings, the period's swing, and the lag between two signals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fuse_signal {

std::vector<std::uint8_t> read_file(const std::string& path);

// The samples of a 16-bit mono WAV, from its "data" chunk.
std::vector<double> wav_samples(const std::vector<std::uint8_t>& wav);

// The signal through a moving average of five samples: Fuse's recording is
// band-limited by its own filters, the preview's edges are sharp; both then
// have the same slopes to find an edge or a crossing on.
std::vector<double> smoothed(const std::vector<double>& s);

// The largest rise from one sample to the next.
double largest_rise(const std::vector<double>& s);

// The first sample in [from, to) that rises from the one before by more than
// `step`: an edge, where a voice goes high. -1 when there is none.
double first_rise(const std::vector<double>& s, double from, double to, double step);

// How far the period swings over [from, to): its 95th and 5th percentiles
// against the median.
double warble(const std::vector<double>& s, double from, double to);

// The lag of `fuse` behind `preview` (samples, between samples) around
// preview sample `center`: the best normalised match of a window of
// 2 x `half` samples, searched `search` samples either side of `around`.
double local_lag(const std::vector<double>& preview, const std::vector<double>& fuse, double center, double half,
                 double around, double search);

// Whether the samples in [from, to) are as good as silent: under -50 dBFS.
bool quiet(const std::vector<double>& s, double from, double to);

}  // namespace fuse_signal
