/*
 * Turns a WAV's bytes into a plain vector of samples and measures edges, period spread, lag and
 * loudness on such vectors. Sample values stay on the 16-bit scale, so the step given to
 * first_rise and the limit in quiet are in the same units. Positions are sample indices passed as
 * doubles, and windows are half-open. Most are clipped to the signal, but local_lag gives up on a
 * window that leaves the preview. warble works on the times from rising_crossings; the other
 * measures read the samples directly.
 */
#include "tests/fuse_signal.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace fuse_signal {

namespace {

// Where the signal rises through its mean in [from, to), between samples.
std::vector<double> rising_crossings(const std::vector<double>& s, double from, double to) {
    // Sample 1 is the earliest start, because the loop below also reads s[i - 1].
    const auto begin = static_cast<std::size_t>(std::fmax(1.0, from));
    const auto end = static_cast<std::size_t>(std::fmin(to, static_cast<double>(s.size())));
    std::vector<double> crossings;
    if (end <= begin + 2) return crossings;
    double mean = 0;
    for (std::size_t i = begin; i < end; ++i) mean += s[i];
    mean /= static_cast<double>(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        const double a = s[i - 1] - mean, b = s[i] - mean;
        // The crossing is where a straight line between the two samples meets the mean: a = -2 at
        // sample 9 and b = 6 at sample 10 give 9 + 2 / 8 = 9.25. With a below zero and b not, b -
        // a cannot be zero.
        if (a < 0 && b >= 0) crossings.push_back(static_cast<double>(i - 1) + (-a) / (b - a));
    }
    return crossings;
}

}  // namespace

std::vector<std::uint8_t> read_file(const std::string& path) {
    // A file that cannot be opened gives an empty vector, just as an empty file does.
    std::ifstream file(path, std::ios::binary);
    return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<double> wav_samples(const std::vector<std::uint8_t>& wav) {
    std::vector<double> samples;
    // The chunks start after the 12-byte RIFF header, each with a four-letter id and a
    // little-endian size.
    std::size_t at = 12;
    while (at + 8 <= wav.size()) {
        const std::string id(wav.begin() + static_cast<long>(at), wav.begin() + static_cast<long>(at) + 4);
        const std::size_t size = static_cast<std::size_t>(wav[at + 4]) | static_cast<std::size_t>(wav[at + 5]) << 8 |
                                 static_cast<std::size_t>(wav[at + 6]) << 16 | static_cast<std::size_t>(wav[at + 7]) << 24;
        at += 8;
        if (id == "data") {
            // Bounded by the file as well as the chunk, so a data size larger than what is there
            // yields just the whole samples present.
            for (std::size_t i = at; i + 1 < at + size && i + 1 < wav.size(); i += 2) {
                // The cast restores the sign: bytes FF FF join to 65535 and become -1.
                samples.push_back(static_cast<std::int16_t>(wav[i] | wav[i + 1] << 8));
            }
            break;
        }
        // Chunks are padded to an even length: one of 5 bytes takes up 6.
        at += size + (size & 1);
    }
    return samples;
}

// A running sum of the current sample and the four before it. The first four outputs are still
// divided by 5, so a steady 10 starts as 2, 4, 6, 8, 10.
std::vector<double> smoothed(const std::vector<double>& s) {
    std::vector<double> out(s.size(), 0.0);
    double sum = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        sum += s[i];
        if (i >= 5) sum -= s[i - 5];
        out[i] = sum / 5;
    }
    return out;
}

double largest_rise(const std::vector<double>& s) {
    double top = 0;
    for (std::size_t i = 1; i < s.size(); ++i) top = std::fmax(top, s[i] - s[i - 1]);
    return top;
}

double first_rise(const std::vector<double>& s, double from, double to, double step) {
    for (auto i = static_cast<std::size_t>(std::fmax(1.0, from)); i < s.size() && static_cast<double>(i) < to; ++i) {
        if (s[i] - s[i - 1] > step) return static_cast<double>(i);
    }
    return -1;
}

double warble(const std::vector<double>& s, double from, double to) {
    const std::vector<double> c = rising_crossings(s, from, to);
    std::vector<double> periods;
    for (std::size_t i = 1; i < c.size(); ++i) periods.push_back(c[i] - c[i - 1]);
    // Under 20 periods (21 crossings) the percentiles mean little, and the result is 0, the same
    // as for a perfectly steady tone.
    if (periods.size() < 20) return 0;
    std::sort(periods.begin(), periods.end());
    const double median = periods[periods.size() / 2];
    return (periods[periods.size() * 95 / 100] - periods[periods.size() * 5 / 100]) / median;
}

double local_lag(const std::vector<double>& preview, const std::vector<double>& fuse, double center, double half,
                 double around, double search) {
    const long from = static_cast<long>(center - half), to = static_cast<long>(center + half);
    // A window that does not fit inside the preview is not measured: the caller gets its own guess
    // back.
    if (from < 0 || to >= static_cast<long>(preview.size())) return around;
    const long low = static_cast<long>(around - search), high = static_cast<long>(around + search);
    // Each window less its mean: a level the two hold apart (Fuse's
    // Unfiltered speaker passes the low level that a line out's coupling
    // takes away) is no match.
    const double count = static_cast<double>(to - from);
    double p_mean = 0;
    for (long i = from; i < to; ++i) p_mean += preview[static_cast<std::size_t>(i)];
    p_mean /= count;
    std::vector<double> score;
    for (long lag = low; lag <= high; ++lag) {
        double f_mean = 0;
        for (long i = from; i < to; ++i) {
            const long j = i + lag;
            // Recording samples outside the vector count as 0, here and in the sum below, so a lag
            // may reach past either end.
            f_mean += j >= 0 && j < static_cast<long>(fuse.size()) ? fuse[static_cast<std::size_t>(j)] : 0.0;
        }
        f_mean /= count;
        double sum = 0, a = 0, b = 0;
        for (long i = from; i < to; ++i) {
            const long j = i + lag;
            const double f =
                (j >= 0 && j < static_cast<long>(fuse.size()) ? fuse[static_cast<std::size_t>(j)] : 0.0) - f_mean;
            const double p = preview[static_cast<std::size_t>(i)] - p_mean;
            sum += p * f;
            a += p * p;
            b += f * f;
        }
        // Dividing by both energies makes the score independent of loudness, 1 at best. A flat
        // window has no shape to match and gets -1, which also avoids dividing by zero.
        score.push_back(a > 0 && b > 0 ? sum / std::sqrt(a * b) : -1.0);
    }
    const auto best = static_cast<std::size_t>(std::max_element(score.begin(), score.end()) - score.begin());
    double lag = static_cast<double>(low) + static_cast<double>(best);
    if (best > 0 && best + 1 < score.size()) {
        // Between samples: the peak of the parabola through the three scores.
        const double l = score[best - 1], c = score[best], r = score[best + 1];
        const double bend = l - 2 * c + r;
        // Scores 0.6, 0.9, 0.8 give a bend of -0.4 and a shift of 0.5 * -0.2 / -0.4 = 0.25 towards
        // the better neighbour. A best score at either end of the search lacks a neighbour and
        // stays on a whole sample.
        if (bend != 0) lag += 0.5 * (l - r) / bend;
    }
    return lag;
}

bool quiet(const std::vector<double>& s, double from, double to) {
    double sum = 0;
    std::size_t n = 0;
    for (auto i = static_cast<std::size_t>(std::fmax(0.0, from)); i < s.size() && static_cast<double>(i) < to; ++i) {
        sum += s[i] * s[i];
        ++n;
    }
    // The RMS limit comes to about 103.5 on the 16-bit scale. A range without samples counts as
    // quiet.
    return n == 0 || std::sqrt(sum / static_cast<double>(n)) < 32768 * 0.00316;
}

}  // namespace fuse_signal
