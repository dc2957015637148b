/*
 * Turns recorded sound into numbers that two recordings can be compared by. wav_samples unpacks
 * the bytes, and the samples then go one of two ways. For timing, edge_signal makes a signal of
 * level changes, which the threshold searches scan; burst_end is built on first_edge. For pitch
 * and tone, band_levels and warble work on the samples themselves. best_lag takes two signals of
 * either kind. Nothing is kept between calls, and ranges are half-open sample positions that are
 * cut to the data, so a range past the end is allowed.
 */
#include "tests/sound_measure.h"

#include "tests/fourier.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>

namespace {

constexpr double sample_rate = 44100;
constexpr std::size_t edge_span = 3;
// The warble's crossings are found after a moving average this long.
constexpr std::size_t crossing_span = 5;

// The negated test also sends NaN to 0, and the cap comes before the cast because converting a
// double that is out of range is undefined. The result can equal size, so it serves as an
// exclusive end and not as an index.
std::size_t clamp_index(double at, std::size_t size) {
    if (!(at > 0)) return 0;
    return static_cast<std::size_t>(std::fmin(at, static_cast<double>(size)));
}

}  // namespace

namespace {

// The power at each FFT bin of [from, to), averaged over Hann-windowed
// segments of `size` samples that overlap by half.
std::vector<double> mean_power(const std::vector<double>& s, std::size_t from, std::size_t to, std::size_t size) {
    // The input is real, so the upper half of the spectrum mirrors the lower and size / 2 + 1 bins
    // hold it all.
    std::vector<double> power(size / 2 + 1, 0.0);
    const double pi = std::acos(-1.0);
    std::vector<double> window(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Dividing by size and not size - 1 makes windows half a segment apart add up to exactly
        // 1.
        window[i] = 0.5 - 0.5 * std::cos(2 * pi * static_cast<double>(i) / static_cast<double>(size));
    }
    std::size_t segments = 0;
    std::vector<std::complex<double>> x(size);
    // Only whole segments count: a shorter tail is dropped, and a range shorter than size leaves
    // every bin at 0. The caller must keep `to` within s.
    for (std::size_t at = from; at + size <= to; at += size / 2, ++segments) {
        // Without taking the mean out, the window would spread a constant offset into the lowest
        // bins.
        double mean = 0;
        for (std::size_t i = 0; i < size; ++i) mean += s[at + i];
        mean /= static_cast<double>(size);
        for (std::size_t i = 0; i < size; ++i) x[i] = (s[at + i] - mean) * window[i];
        fourier::fft(x);
        for (std::size_t k = 0; k < power.size(); ++k) power[k] += std::norm(x[k]);
    }
    if (segments > 0) {
        for (double& p : power) p /= static_cast<double>(segments);
    }
    return power;
}

}  // namespace

std::vector<double> wav_samples(const std::vector<std::uint8_t>& wav) {
    std::vector<double> samples;
    // The chunks start after the 12 bytes of the RIFF header.
    std::size_t at = 12;
    while (at + 8 <= wav.size()) {
        const std::string id(wav.begin() + static_cast<long>(at), wav.begin() + static_cast<long>(at) + 4);
        const std::size_t size = static_cast<std::size_t>(wav[at + 4]) | static_cast<std::size_t>(wav[at + 5]) << 8 |
                                 static_cast<std::size_t>(wav[at + 6]) << 16 | static_cast<std::size_t>(wav[at + 7]) << 24;
        at += 8;
        if (id == "data") {
            // Both limits are needed: the chunk may state more bytes than are there. A lone last
            // byte is ignored.
            for (std::size_t i = at; i + 1 < at + size && i + 1 < wav.size(); i += 2) {
                // The cast restores the sign: bytes ff ff make 65535, which becomes -1.
                samples.push_back(static_cast<std::int16_t>(wav[i] | wav[i + 1] << 8));
            }
            break;
        }
        // Chunks are padded to an even length, so one of 5 bytes moves on by 6.
        at += size + (size & 1);
    }
    return samples;
}

std::vector<double> edge_signal(const std::vector<double>& samples) {
    // sums[i] is the total of the first i samples, so any run's total is one subtraction. For a
    // step from 0 to 9 the edge is (27 - 0) / 3 = 9 at the step and 6 one sample either side.
    std::vector<double> sums(samples.size() + 1, 0.0);
    for (std::size_t i = 0; i < samples.size(); ++i) sums[i + 1] = sums[i] + samples[i];
    std::vector<double> edges(samples.size(), 0.0);
    // Positions without three samples on both sides stay 0: the first three and the last two.
    for (std::size_t i = edge_span; i + edge_span <= samples.size(); ++i) {
        edges[i] = ((sums[i + edge_span] - sums[i]) - (sums[i] - sums[i - edge_span])) / edge_span;
    }
    return edges;
}

double largest_edge(const std::vector<double>& edges) {
    double top = 0;
    for (const double e : edges) top = std::fmax(top, std::fabs(e));
    return top;
}

double first_edge(const std::vector<double>& edges, double from, double to, double threshold) {
    for (std::size_t i = clamp_index(from, edges.size()); i < clamp_index(to, edges.size()); ++i) {
        if (std::fabs(edges[i]) > threshold) return static_cast<double>(i);
    }
    return -1;
}

double last_edge(const std::vector<double>& edges, double from, double to, double threshold) {
    const std::size_t begin = clamp_index(from, edges.size());
    // i stays one above the sample tested, so the unsigned count can stop at 0 without wrapping.
    for (std::size_t i = clamp_index(to, edges.size()); i > begin; --i) {
        if (std::fabs(edges[i - 1]) > threshold) return static_cast<double>(i - 1);
    }
    return -1;
}

double burst_end(const std::vector<double>& edges, double from, double to, double threshold, double gap) {
    // Ending one short of the last sample guarantees that edges[i + 1] exists below.
    to = std::fmin(to, static_cast<double>(edges.size()) - 1);
    double last = first_edge(edges, from, to, threshold);
    if (last < 0) return -1;
    for (;;) {
        // Each further edge within `gap` extends the burst and restarts the wait.
        const double next = first_edge(edges, last + 1, std::fmin(to, last + 1 + gap), threshold);
        if (next < 0) break;
        last = next;
    }
    if (last + gap >= to) return -1;
    const auto i = static_cast<std::size_t>(last);
    const double a = std::fabs(edges[i]), b = std::fabs(edges[i + 1]);
    // A straight line between the two edges: with a = 10, b = 4 and a threshold of 7 the end lies
    // at last + 0.5. `gap` must be at least 1, since that is what puts b at or below the threshold
    // and keeps a - b positive.
    return last + (a - threshold) / (a - b);
}

lag_match best_lag(const std::vector<double>& reference, const std::vector<double>& other, double from, double to,
                   double around, double search) {
    lag_match match;
    match.lag = around;
    const long begin = static_cast<long>(std::floor(std::fmax(0.0, from)));
    const long end = static_cast<long>(std::fmin(to, static_cast<double>(reference.size())));
    // With fewer than three samples to compare, `around` comes back with the score still -1.
    if (end <= begin + 2) return match;
    const long low = static_cast<long>(std::floor(around - search));
    const long high = static_cast<long>(std::ceil(around + search));
    const long size = static_cast<long>(other.size());
    std::vector<double> scores;
    for (long lag = low; lag <= high; ++lag) {
        double sum = 0, a = 0, b = 0;
        for (long i = begin; i < end; ++i) {
            const long j = i + lag;
            // Places outside `other` count as silence, so each lag is scored over the same number
            // of samples.
            const double f = j >= 0 && j < size ? other[static_cast<std::size_t>(j)] : 0.0;
            const double p = reference[static_cast<std::size_t>(i)];
            sum += p * f;
            a += p * p;
            b += f * f;
        }
        // A silent side would divide by zero, so it gets the lowest score a correlation can have.
        scores.push_back(a > 0 && b > 0 ? sum / std::sqrt(a * b) : -1.0);
    }
    const auto best = static_cast<std::size_t>(std::max_element(scores.begin(), scores.end()) - scores.begin());
    match.score = scores[best];
    match.lag = static_cast<double>(low) + static_cast<double>(best);
    match.at_bound = best == 0 || best + 1 == scores.size();
    if (!match.at_bound) {
        const double l = scores[best - 1], c = scores[best], r = scores[best + 1];
        const double bend = l - 2 * c + r;
        // The parabola's peak: scores 0.8, 1.0, 0.9 bend by -0.3 and move the lag by 0.5 * -0.1 /
        // -0.3, about +0.17. The score stays that of the whole lag.
        if (bend != 0) match.lag += 0.5 * (l - r) / bend;
    }
    return match;
}

std::vector<band_level> band_levels(const std::vector<double>& samples, double from, double to, double lowest_hz,
                                    double highest_hz) {
    constexpr std::size_t size = 16384;
    const std::vector<double> power =
        mean_power(samples, clamp_index(from, samples.size()), clamp_index(to, samples.size()), size);
    std::vector<band_level> bands;
    for (int k = -30; k <= 15; ++k) {
        const double centre = 1000 * std::pow(2.0, k / 3.0);
        // The 1% slack lets a rounded limit keep its band: asking for 100 Hz includes the centre
        // at 99.2 Hz.
        if (centre < lowest_hz * 0.99 || centre > highest_hz) continue;
        const double low = centre * std::pow(2.0, -1.0 / 6), high = centre * std::pow(2.0, 1.0 / 6);
        double sum = 0;
        for (std::size_t bin = 1; bin < power.size(); ++bin) {
            const double hz = static_cast<double>(bin) * sample_rate / size;
            if (hz >= low && hz < high) sum += power[bin];
        }
        // The tiny addend keeps the logarithm finite, so a band without power reads -300 dB.
        bands.push_back({centre, 10 * std::log10(sum + 1e-30)});
    }
    return bands;
}

double warble(const std::vector<double>& samples, double from, double to) {
    // Through a moving average of five samples first, so that a box-filtered
    // and a band-limited render have the same slopes to find a crossing on.
    std::vector<double> s(samples.size(), 0.0);
    double sum = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        sum += samples[i];
        if (i >= crossing_span) sum -= samples[i - crossing_span];
        s[i] = sum / crossing_span;
    }
    // Each crossing looks at the sample before it, so the range can't start at 0.
    const std::size_t begin = std::max<std::size_t>(1, clamp_index(from, s.size()));
    const std::size_t end = clamp_index(to, s.size());
    if (end <= begin + 2) return 0;
    double mean = 0;
    for (std::size_t i = begin; i < end; ++i) mean += s[i];
    mean /= static_cast<double>(end - begin);
    std::vector<double> crossings;
    for (std::size_t i = begin; i < end; ++i) {
        const double a = s[i - 1] - mean, b = s[i] - mean;
        // The crossing is placed between the samples in proportion: a = -3 and b = 1 put it 0.75
        // of the way. Since a is negative and b is not, b - a can't be 0.
        if (a < 0 && b >= 0) crossings.push_back(static_cast<double>(i - 1) + (-a) / (b - a));
    }
    // Each period as the median of it and its neighbours: a recording's
    // crossings jitter by a few hundredths of a sample from one period to the
    // next, where the ULA's hold lasts many periods.
    std::vector<double> periods;
    // Each median needs four crossings, so 23 crossings are the fewest that give 20 periods.
    for (std::size_t i = 3; i < crossings.size(); ++i) {
        double three[] = {crossings[i - 2] - crossings[i - 3], crossings[i - 1] - crossings[i - 2],
                          crossings[i] - crossings[i - 1]};
        std::sort(three, three + 3);
        periods.push_back(three[1]);
    }
    if (periods.size() < 20) return 0;
    std::sort(periods.begin(), periods.end());
    const double median = periods[periods.size() / 2];
    return (periods[periods.size() * 95 / 100] - periods[periods.size() * 5 / 100]) / median;
}
