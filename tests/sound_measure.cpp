/*
 * Reads WAV bytes into samples and measures them, so that two renders of the same sound can be
 * compared. Samples at a multiple of 44100 Hz are first brought down to that rate, which the band
 * measurements take for granted. Jumps in level are found on an edge signal made from the samples,
 * and the edge searches share a threshold given by the caller. The lag found between two signals
 * counts how many samples later the second one runs, and the section comparison takes its lag in
 * that same sense. Positions are sample indices held as doubles, ranges leave out their end, and
 * no state is kept between calls.
 */
#include "tests/sound_measure.h"

#include "tests/fourier.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <utility>

namespace {

// Turns FFT bins into Hz in band_levels and sets the output rate of down_to_44100, so the two must
// go on agreeing.
constexpr double sample_rate = 44100;
// Samples averaged on each side of a point when looking for a jump.
constexpr std::size_t edge_span = 3;
// The warble's crossings are found after a moving average this long.
constexpr std::size_t crossing_span = 5;

// The caller must have checked that four bytes lie at `at`. Widening each byte before its shift
// keeps a top byte of 0x80 or more from turning the value negative.
std::size_t little_word32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::size_t>(bytes[at]) | static_cast<std::size_t>(bytes[at + 1]) << 8 |
           static_cast<std::size_t>(bytes[at + 2]) << 16 | static_cast<std::size_t>(bytes[at + 3]) << 24;
}

// The modified Bessel function of the first kind, order 0, by its series.
double bessel_i0(double x) {
    double sum = 1, term = 1;
    // Each term is the one before times (x / 2k) squared, so no factorial is needed. For x = 2 the
    // terms are 1, 1, 0.25 and 0.028. It stops once a term no longer matters to the sum, or after
    // 49 terms.
    for (int k = 1; k < 50 && term > 1e-12 * sum; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

std::size_t clamp_index(double at, std::size_t size) {
    // Written as a negated test so that NaN becomes 0 as well as anything negative. The result can
    // equal `size`, so it serves as the end of a range but not as an index.
    if (!(at > 0)) return 0;
    return static_cast<std::size_t>(std::fmin(at, static_cast<double>(size)));
}

// The normalised correlation of reference[begin, end) with `other` `lag`
// samples later, `other` read between its samples through a Lanczos kernel
// of eight lobes a side.
double score_between_samples(const std::vector<double>& reference, const std::vector<double>& other, long begin,
                             long end, double lag) {
    constexpr long lobes = 8;
    const double pi = std::acos(-1.0);
    // Rounding down, not towards zero, keeps the fraction in 0 to 1 for negative lags too: -2.25
    // becomes -3 and 0.75.
    const long whole = static_cast<long>(std::floor(lag));
    const double part = lag - static_cast<double>(whole);
    double kernel[2 * lobes];
    for (long k = 0; k < 2 * lobes; ++k) {
        // The 16 weights sit at whole steps from -7 to 8 less the fraction, so a lag of half a
        // sample reads from -7.5 to 7.5. With no fraction the middle weight is 1 and the rest are
        // as good as 0, which gives back the sample itself.
        const double x = static_cast<double>(k - lobes + 1) - part;
        kernel[k] = x == 0 ? 1 : lobes * std::sin(pi * x) * std::sin(pi * x / lobes) / (pi * pi * x * x);
    }
    const long size = static_cast<long>(other.size());
    double sum = 0, a = 0, b = 0;
    for (long i = begin; i < end; ++i) {
        double f = 0;
        for (long k = 0; k < 2 * lobes; ++k) {
            const long j = i + whole + k - lobes + 1;
            // Places beyond either end of `other` count as silence.
            if (j >= 0 && j < size) f += kernel[k] * other[static_cast<std::size_t>(j)];
        }
        const double p = reference[static_cast<std::size_t>(i)];
        sum += p * f;
        a += p * p;
        b += f * f;
    }
    // Dividing by both energies makes the score independent of level. A silent stretch has no
    // correlation to give and gets the lowest score there is.
    return a > 0 && b > 0 ? sum / std::sqrt(a * b) : -1.0;
}

}  // namespace

namespace {

// The power at each FFT bin of [from, to), averaged over Hann-windowed
// segments of `size` samples that overlap by half.
std::vector<double> mean_power(const std::vector<double>& s, std::size_t from, std::size_t to, std::size_t size) {
    std::vector<double> power(size / 2 + 1, 0.0);
    const double pi = std::acos(-1.0);
    std::vector<double> window(size);
    for (std::size_t i = 0; i < size; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(2 * pi * static_cast<double>(i) / static_cast<double>(size));
    }
    std::size_t segments = 0;
    std::vector<std::complex<double>> x(size);
    // Only whole segments count: 40000 samples with a size of 16384 give three, at 0, 8192 and
    // 16384, and the rest is left out. A range shorter than one segment gives zero power in each
    // bin.
    for (std::size_t at = from; at + size <= to; at += size / 2, ++segments) {
        double mean = 0;
        // The segment's mean is taken off before the window, which would otherwise spread a
        // constant level into the lowest bins.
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

// Walks the chunks after the 12-byte RIFF header until it meets the data, and reads 16-bit
// little-endian samples in stored order. Channels are not separated and the format is not looked
// at, so the input should be 16-bit mono.
std::vector<double> wav_samples(const std::vector<std::uint8_t>& wav) {
    std::vector<double> samples;
    std::size_t at = 12;
    while (at + 8 <= wav.size()) {
        const std::string id(wav.begin() + static_cast<long>(at), wav.begin() + static_cast<long>(at) + 4);
        const std::size_t size = little_word32(wav, at + 4);
        at += 8;
        if (id == "data") {
            // Bounded by the file as well as by the chunk's stated size, so a file cut short gives
            // the samples it has.
            for (std::size_t i = at; i + 1 < at + size && i + 1 < wav.size(); i += 2) {
                // The cast to 16 bits brings back the sign: bytes 00 80 make 32768, which becomes
                // -32768.
                samples.push_back(static_cast<std::int16_t>(wav[i] | wav[i + 1] << 8));
            }
            break;
        }
        // RIFF pads a chunk of odd size with one byte that the size leaves out, so a chunk of 5 is
        // stepped over by 6.
        at += size + (size & 1);
    }
    return samples;
}

std::uint32_t wav_rate(const std::vector<std::uint8_t>& wav) {
    std::size_t at = 12;
    while (at + 8 <= wav.size()) {
        const std::string id(wav.begin() + static_cast<long>(at), wav.begin() + static_cast<long>(at) + 4);
        const std::size_t size = little_word32(wav, at + 4);
        at += 8;
        // The rate follows the two 16-bit fields for format and channels, hence the offset of 4. A
        // chunk too short to hold it gives 0, as does a file without one.
        if (id == "fmt ") return at + 8 <= wav.size() ? static_cast<std::uint32_t>(little_word32(wav, at + 4)) : 0;
        at += size + (size & 1);
    }
    return 0;
}

// Low-pass filters the samples and keeps one in `factor`, where `factor` is their rate over 44100.
// A factor of 0 or 1 gives the samples back unfiltered.
std::vector<double> down_to_44100(const std::vector<double>& samples, unsigned factor) {
    if (factor <= 1) return samples;
    // The Kaiser window's length and shape for 100 dB over a transition
    // band from 14 to 23 kHz: beta = 0.1102 (A - 8.7), N = (A - 8) / (2.285 dw).
    const double pi = std::acos(-1.0);
    // The stop band starts a little above half the output rate. What is left between 22050 and
    // 23000 Hz folds down to 21100 to 22050 Hz, well clear of the 14 kHz pass band.
    const double rate = sample_rate * factor, pass = 14000, stop = 23000;
    const double attenuation = 100, beta = 0.1102 * (attenuation - 8.7);
    // Half the kernel's length, rounded up. At a factor of 4 the rate is 176400, N comes to about
    // 125.6 and half to 63, so the kernel has 127 taps. An odd count puts its centre on a sample.
    const auto half = static_cast<std::size_t>(std::ceil((attenuation - 8) / (2.285 * 2 * pi * (stop - pass) / rate) / 2));
    const double cutoff = (pass + stop) / 2 / rate;  // cycles a sample
    std::vector<double> kernel(2 * half + 1);
    double sum = 0;
    for (std::size_t i = 0; i < kernel.size(); ++i) {
        const double x = static_cast<double>(i) - static_cast<double>(half);
        const double r = x / static_cast<double>(half);
        const double sinc = x == 0 ? 2 * cutoff : std::sin(2 * pi * cutoff * x) / (pi * x);
        kernel[i] = sinc * bessel_i0(beta * std::sqrt(std::fmax(0.0, 1 - r * r))) / bessel_i0(beta);
        sum += kernel[i];
    }
    for (double& k : kernel) k /= sum;  // unity gain at 0 Hz
    // Must come before the padding, which reads the first and last samples.
    if (samples.empty()) return {};
    // The samples beyond either end count as the nearest one there is.
    std::vector<double> padded(half, samples.front());
    padded.insert(padded.end(), samples.begin(), samples.end());
    padded.insert(padded.end(), half, samples.back());
    std::vector<double> out;
    out.reserve(samples.size() / factor + 1);
    for (std::size_t at = 0; at < samples.size(); at += factor) {
        // The padding of `half` in front puts the kernel's centre on samples[at], so output n
        // stands for input n x factor with no delay. The padding behind keeps the last window
        // inside the buffer.
        const double* x = padded.data() + at;
        double y = 0;
        for (std::size_t i = 0; i < kernel.size(); ++i) y += kernel[i] * x[i];
        out.push_back(y);
    }
    return out;
}

// Each value is the mean of the three samples from i on less the mean of the three before it. A
// step from 0 to 900 gives 300, 600, 900, 600, 300, with the full height at the first sample of
// the new level. Running sums make the cost independent of the span.
std::vector<double> edge_signal(const std::vector<double>& samples) {
    std::vector<double> sums(samples.size() + 1, 0.0);
    for (std::size_t i = 0; i < samples.size(); ++i) sums[i + 1] = sums[i] + samples[i];
    std::vector<double> edges(samples.size(), 0.0);
    // The first three and last two places lack a full span on one side and stay 0, so a jump there
    // is not seen at its height.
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

// Counts `i` as one past the place it looks at, so the unsigned index can stop at `begin` without
// wrapping below 0.
double last_edge(const std::vector<double>& edges, double from, double to, double threshold) {
    const std::size_t begin = clamp_index(from, edges.size());
    for (std::size_t i = clamp_index(to, edges.size()); i > begin; --i) {
        if (std::fabs(edges[i - 1]) > threshold) return static_cast<double>(i - 1);
    }
    return -1;
}

// Follows a burst from its first edge for as long as the next edge comes within `gap` samples, and
// gives the place where the last one falls to the threshold. Returns -1 if there is no edge, or if
// the range ends before a full gap of quiet. The gap should be at least one sample.
double burst_end(const std::vector<double>& edges, double from, double to, double threshold, double gap) {
    // Leaves one place after the last edge that can be found, for the interpolation at the end.
    to = std::fmin(to, static_cast<double>(edges.size()) - 1);
    double last = first_edge(edges, from, to, threshold);
    if (last < 0) return -1;
    for (;;) {
        const double next = first_edge(edges, last + 1, std::fmin(to, last + 1 + gap), threshold);
        if (next < 0) break;
        last = next;
    }
    if (last + gap >= to) return -1;
    const auto i = static_cast<std::size_t>(last);
    const double a = std::fabs(edges[i]), b = std::fabs(edges[i + 1]);
    // The last edge is above the threshold and the next place is not, so the line between them
    // crosses it. With 8 at 100, 2 at 101 and a threshold of 5, the end is 100.5.
    return last + (a - threshold) / (a - b);
}

// Scores each whole lag within `search` of `around`, then refines the best one between samples. A
// range of fewer than three samples gives back `around` as the lag without a search.
lag_match best_lag(const std::vector<double>& reference, const std::vector<double>& other, double from, double to,
                   double around, double search) {
    lag_match match;
    match.lag = around;
    const long begin = static_cast<long>(std::floor(std::fmax(0.0, from)));
    const long end = static_cast<long>(std::fmin(to, static_cast<double>(reference.size())));
    if (end <= begin + 2) return match;
    const long low = static_cast<long>(std::floor(around - search));
    const long high = static_cast<long>(std::ceil(around + search));
    const long size = static_cast<long>(other.size());
    std::vector<double> scores;
    for (long lag = low; lag <= high; ++lag) {
        double sum = 0, a = 0, b = 0;
        for (long i = begin; i < end; ++i) {
            const long j = i + lag;
            const double f = j >= 0 && j < size ? other[static_cast<std::size_t>(j)] : 0.0;
            const double p = reference[static_cast<std::size_t>(i)];
            sum += p * f;
            a += p * p;
            b += f * f;
        }
        scores.push_back(a > 0 && b > 0 ? sum / std::sqrt(a * b) : -1.0);
    }
    const auto best = static_cast<std::size_t>(std::max_element(scores.begin(), scores.end()) - scores.begin());
    match.score = scores[best];
    match.lag = static_cast<double>(low) + static_cast<double>(best);
    // A best score at either end of the search may be the slope of a peak outside it, so it is
    // flagged and not refined.
    match.at_bound = best == 0 || best + 1 == scores.size();
    if (!match.at_bound) {
        const double l = scores[best - 1], c = scores[best], r = scores[best + 1];
        const double bend = l - 2 * c + r;
        // The top of a parabola through the three scores. With 0.8, 1.0 and 0.9 the bend is -0.3
        // and the shift is +0.17, towards the higher neighbour. The bend is 0 only when all three
        // are equal.
        if (bend != 0) match.lag += 0.5 * (l - r) / bend;
        // A tone near half the rate matches itself well only at its own
        // shift between samples: the score is the best found there too.
        const double whole = static_cast<double>(low) + static_cast<double>(best);
        // Tries the lags up to 7/8 of a sample either way. This can only raise the score; the lag
        // stays where the parabola put it.
        for (int eighth = -7; eighth <= 7; ++eighth) {
            const double lag = whole + eighth / 8.0;
            match.score = std::fmax(match.score, score_between_samples(reference, other, begin, end, lag));
        }
    }
    return match;
}

std::vector<band_level> band_levels(const std::vector<double>& samples, double from, double to, double lowest_hz,
                                    double highest_hz) {
    // Bins are 44100 / 16384 = 2.69 Hz apart, fine enough for the lowest band: 17.5 to 22.1 Hz
    // holds the bins at 18.8 and 21.5.
    constexpr std::size_t size = 16384;
    const std::vector<double> power =
        mean_power(samples, clamp_index(from, samples.size()), clamp_index(to, samples.size()), size);
    std::vector<band_level> bands;
    // Third-octave steps around 1 kHz, from about 1 Hz to 32 kHz. Which bands come out depends on
    // the two limits alone, so two calls with the same limits can be compared index by index.
    for (int k = -30; k <= 15; ++k) {
        const double centre = 1000 * std::pow(2.0, k / 3.0);
        if (centre < lowest_hz * 0.98 || centre > highest_hz) continue;  // the 20 Hz band's centre is 19.7
        const double low = centre * std::pow(2.0, -1.0 / 6), high = centre * std::pow(2.0, 1.0 / 6);
        double sum = 0;
        for (std::size_t bin = 1; bin < power.size(); ++bin) {
            const double hz = static_cast<double>(bin) * sample_rate / size;
            if (hz >= low && hz < high) sum += power[bin];
        }
        // The tiny addend turns an empty band into -300 dB, where the logarithm of 0 would give
        // minus infinity.
        bands.push_back({centre, 10 * std::log10(sum + 1e-30)});
    }
    return bands;
}

section_bands compare_section_bands(const std::vector<double>& reference, const std::vector<double>& other, double lag,
                                    double from, double to, double section, const band_range& range) {
    struct section_levels {
        double from;
        std::vector<band_level> r, o;
        double r_top = -1e300, o_top = -1e300;
    };
    std::vector<section_levels> levels;
    // A last section is kept if at least half of it fits. With sections of 100 from 0, an end at
    // 250 keeps 200 to 250, and an end at 240 drops what follows 200.
    for (double at = from; at + section / 2 <= to; at += section) {
        const double end = std::fmin(at + section, to);
        section_levels s{at, band_levels(reference, at, end, range.lowest_hz, range.highest_hz),
                         band_levels(other, at + lag, end + lag, range.lowest_hz, range.highest_hz)};
        for (std::size_t b = 0; b < s.r.size(); ++b) {
            s.r_top = std::fmax(s.r_top, s.r[b].db);
            s.o_top = std::fmax(s.o_top, s.o[b].db);
        }
        levels.push_back(std::move(s));
    }
    double r_loudest = -1e300, o_loudest = -1e300;
    for (const section_levels& s : levels) r_loudest = std::fmax(r_loudest, s.r_top), o_loudest = std::fmax(o_loudest, s.o_top);
    section_bands result;
    std::vector<double> differences;
    for (const section_levels& s : levels) {
        // Skipped only when both sides are quiet against their own loudest section, so sound
        // missing from one side still counts as a difference.
        if (s.r_top < r_loudest - range.quiet_db && s.o_top < o_loudest - range.quiet_db) {
            ++result.quiet_sections;
            continue;
        }
        ++result.sections;
        for (std::size_t b = 0; b < s.r.size(); ++b) {
            // The same rule for a band within its section: it is left out only if it is far below
            // the top on both sides.
            if (s.r[b].db < s.r_top - range.floor_db && s.o[b].db < s.o_top - range.floor_db) continue;
            result.bands.push_back({s.from, s.r[b].centre_hz, s.r[b].db - s.o[b].db});
            differences.push_back(s.r[b].db - s.o[b].db);
        }
    }
    if (differences.empty()) return result;
    std::sort(differences.begin(), differences.end());
    // The median difference is taken as the gain between the recordings, so a few bad bands do not
    // move it. Differences of 3, 3 and 9 dB give a gain of 3 and errors of 0, 0 and 6. Positive
    // means the reference is louder.
    result.gain_db = differences[differences.size() / 2];
    for (band_difference& band : result.bands) band.error_db -= result.gain_db;
    return result;
}

// How much a tone's period varies: the spread from the 5th to the 95th percentile of its periods,
// over their median. A tone with 99, 100 and 101 samples at those points gives 0.02.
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
    // Starts at 1 or later because the crossing search reads the sample before.
    const std::size_t begin = std::max<std::size_t>(1, clamp_index(from, s.size()));
    const std::size_t end = clamp_index(to, s.size());
    if (end <= begin + 2) return 0;
    double mean = 0;
    for (std::size_t i = begin; i < end; ++i) mean += s[i];
    mean /= static_cast<double>(end - begin);
    std::vector<double> crossings;
    for (std::size_t i = begin; i < end; ++i) {
        const double a = s[i - 1] - mean, b = s[i] - mean;
        // Rising crossings only, one a cycle, placed on the line between the two samples: -1 then
        // 3 crosses a quarter of the way. `a` is below 0 and `b` is not, so the divisor is
        // positive.
        if (a < 0 && b >= 0) crossings.push_back(static_cast<double>(i - 1) + (-a) / (b - a));
    }
    // Each period as the median of it and its neighbours: a recording's
    // crossings jitter by a few hundredths of a sample from one period to the
    // next, where the ULA's hold lasts many periods.
    std::vector<double> periods;
    // Three periods need four crossings, hence the start at 3. Periods of 100, 130, 100 give 100,
    // so a single odd one vanishes, while 100, 130, 130 give 130 and a longer change stays.
    for (std::size_t i = 3; i < crossings.size(); ++i) {
        double three[] = {crossings[i - 2] - crossings[i - 3], crossings[i - 1] - crossings[i - 2],
                          crossings[i] - crossings[i - 1]};
        std::sort(three, three + 3);
        periods.push_back(three[1]);
    }
    // Too few periods for the percentiles to mean much; it takes 23 crossings to get past this.
    // The 0 looks the same as that of a perfectly steady tone.
    if (periods.size() < 20) return 0;
    std::sort(periods.begin(), periods.end());
    const double median = periods[periods.size() / 2];
    return (periods[periods.size() * 95 / 100] - periods[periods.size() * 5 / 100]) / median;
}
