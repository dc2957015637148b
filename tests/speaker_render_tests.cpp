// The speaker's render on each machine, heard through a spectrum of its own:
// a held note's harmonics as band-limited as an ideal square wave's, and
// nothing else in the band, which a render that only averages the level over
// each sample folds back from the ticks' 59 kHz and the square's upper
// harmonics.
#include "preview/preview.h"
#include "preview/step_kernel.h"

#include "builder/module_builder.h"
#include "tests/fourier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

using namespace xm_builder;
using fourier::blackman_harris;
using fourier::fft;

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double full_scale = 32768.0;
constexpr std::size_t window_samples = 32768;
constexpr std::size_t window_from = 13230;  // 0.3 s in: the high-pass has settled

struct held_note {
    std::vector<double> samples;  // the window's samples
    std::uint8_t code = 0;
    double f0 = 0;  // the note's pitch with no wait: the machine's clock over its ticks
};

// The preview of `song` on `machine` through `speaker`, planned.
preview_plan plan_song(const module_spec& song, const char* machine, const char* speaker) {
    const std::vector<std::uint8_t> module = build_module(song);
    const module_image image = make_module_image(module.data(), module.size());
    const conversion converted = convert_module(image, message_sink{});
    return plan_preview(converted.song, longest_preview_samples, *machine_named(machine), *speaker_named(speaker));
}

// The samples of the planned preview's WAV.
std::vector<double> samples_of(const preview_plan& plan) {
    std::vector<std::uint8_t> wav;
    put_preview_wav(plan, [&wav](const std::uint8_t* bytes, std::size_t size) {
        wav.insert(wav.end(), bytes, bytes + size);
        return true;
    });
    std::vector<double> samples;
    for (std::size_t at = wav_header_size; at + 1 < wav.size(); at += 2) {
        samples.push_back(static_cast<std::int16_t>(wav[at] | wav[at + 1] << 8));
    }
    return samples;
}

// XM note `note` held in channel 0 for one row of 1.5 s (tempo 20, BPM 32),
// channel 1 silent: the window's samples on `machine`.
held_note render_held(std::uint8_t note, const char* machine, const char* speaker = "line") {
    module_spec song;
    song.channels = 2;
    song.tempo = 20;
    song.bpm = 32;
    song.orders = {0};
    song.patterns = {empty_pattern(8, 2)};
    set_cell(song.patterns[0], 0, 0, note_cell(note));
    const preview_plan plan = plan_song(song, machine, speaker);
    held_note held;
    held.code = step_row(plan.song_data, 0, 0).code0;
    held.f0 = plan.machine->clock_hz / (static_cast<double>(period_of_code(held.code)) * t_states_per_tick);
    const std::vector<double> samples = samples_of(plan);
    held.samples.assign(samples.begin() + window_from, samples.begin() + window_from + window_samples);
    return held;
}

// The amplitude, in dBFS, a sine of frequency `hz` shows in the windowed
// samples: their DFT at exactly that frequency over the window's gain.
double level_at(const std::vector<double>& samples, const std::vector<double>& window, double hz) {
    std::complex<double> sum = 0;
    double gain = 0;
    const std::complex<double> turn = std::polar(1.0, -2 * pi * hz / preview_sample_rate);
    std::complex<double> w = 1;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        sum += samples[i] * window[i] * w;
        gain += window[i];
        w *= turn;
    }
    return 20 * std::log10(2 * std::abs(sum) / gain / full_scale + 1e-30);
}

// What an ideal square wave of the note gives at harmonic k, in dBFS: the
// tick's mean levels, -level low and (31 - 28) / 59 of it high (channel 1's
// silent write follows channel 0's by 31 T-states), high for the longer half
// of the code's ticks, through the first-order high-pass at 20 Hz.
double square_harmonic(std::uint8_t code, double f0, int k) {
    const double period = period_of_code(code);
    const double duty = std::ceil(period / 2) / period;
    const double low = -channel_level;
    const double high = channel_level * (31.0 - 28.0) / 59.0;
    const double amplitude = (high - low) * 2 / (pi * k) * std::fabs(std::sin(pi * k * duty));
    const double f = f0 * k;
    const double coupling = 1 / std::sqrt(1 + (dc_block_corner_hz / f) * (dc_block_corner_hz / f));
    return 20 * std::log10(amplitude * coupling / full_scale + 1e-30);
}

// The windowed samples' spectrum, each bin's amplitude as a fraction of full scale.
std::vector<double> spectrum_of(const std::vector<double>& samples, const std::vector<double>& window) {
    std::vector<std::complex<double>> x(samples.size());
    double gain = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        x[i] = samples[i] * window[i];
        gain += window[i];
    }
    fft(x);
    std::vector<double> amplitude(samples.size() / 2);
    for (std::size_t bin = 0; bin < amplitude.size(); ++bin) amplitude[bin] = 2 * std::abs(x[bin]) / gain / full_scale;
    return amplitude;
}

double db(double fraction) { return 20 * std::log10(fraction + 1e-30); }

constexpr double bin_hz = static_cast<double>(preview_sample_rate) / window_samples;
const std::uint8_t held_notes[] = {xm_note(1, 10), xm_note(2, 9), xm_note(4, 0), xm_note(5, 7), xm_note(6, 9), xm_note(7, 4), xm_note(7, 11)};

}  // namespace

TEST(speaker_render, held_notes_play_the_square_waves_harmonics_and_nothing_else) {
    // The +2A/+3 and the Pentagon: no ULA waits, so a held note is periodic.
    const std::vector<double> window = blackman_harris(window_samples);
    for (const char* machine : {"plus3", "pentagon"}) {
        for (const std::uint8_t note : held_notes) {
            const held_note held = render_held(note, machine);
            SCOPED_TRACE(std::string(machine) + " code " + std::to_string(held.code));
            const double f0 = held.f0;
            for (int k = 1; k * f0 <= 15000; ++k) {
                const double expected = square_harmonic(held.code, f0, k);
                const double measured = level_at(held.samples, window, k * f0);
                if (expected > -60) {
                    EXPECT_NEAR(measured, expected, 0.5) << "harmonic " << k;
                } else {
                    EXPECT_LT(measured, -70) << "harmonic " << k;
                }
            }
            // Every bin more than the window's main lobe away from a harmonic.
            const std::vector<double> amplitude = spectrum_of(held.samples, window);
            double worst = 0, worst_hz = 0;
            for (std::size_t bin = 1; bin < amplitude.size(); ++bin) {
                const double hz = static_cast<double>(bin) * bin_hz;
                if (std::fabs(hz - std::round(hz / f0) * f0) <= 6 * bin_hz) continue;
                if (amplitude[bin] > worst) {
                    worst = amplitude[bin];
                    worst_hz = hz;
                }
            }
            EXPECT_LT(db(worst), -80) << "at " << worst_hz << " Hz";
        }
    }
}

TEST(speaker_render, held_notes_that_the_ula_swings_keep_their_harmonics_whole) {
    // The 48K and the 128K: the ULA's waits swing the pitch at 50 Hz, so
    // each harmonic spreads over a band; its power there is the square's.
    const std::vector<double> window = blackman_harris(window_samples);
    for (const char* machine : {"48k", "128k"}) {
        for (const std::uint8_t note : held_notes) {
            const held_note held = render_held(note, machine);
            SCOPED_TRACE(std::string(machine) + " code " + std::to_string(held.code));
            const double f0 = held.f0;
            const std::vector<double> amplitude = spectrum_of(held.samples, window);
            // The window's power over its bins, so that a band's sum of bin powers is the sine's.
            double bins_power = 0;
            for (std::size_t i = 0; i < window_samples; ++i) bins_power += window[i] * window[i];
            double window_sum = 0;
            for (const double w : window) window_sum += w;
            const double enbw = bins_power * window_samples / (window_sum * window_sum);
            // The 48K and the 128K play 2 to 3% flat; only notes whose
            // harmonics' bands lie apart, and only the strong harmonics.
            if (f0 < 2000) continue;
            for (int k = 1; k * f0 <= 15000; ++k) {
                const double expected = square_harmonic(held.code, f0 * 0.97, k);
                if (expected < -50) continue;
                double power = 0;
                for (std::size_t bin = 1; bin < amplitude.size(); ++bin) {
                    const double hz = static_cast<double>(bin) * bin_hz;
                    if (std::fabs(hz - k * f0 * 0.97) <= 0.5 * f0) power += amplitude[bin] * amplitude[bin];
                }
                EXPECT_NEAR(10 * std::log10(power / enbw), expected, 0.5) << "harmonic " << k;
            }
        }
    }
}

TEST(speaker_render, the_step_rises_once_and_its_differences_add_up_to_a_whole_step) {
    const step_kernel& kernel = band_limited_step();
    for (int phase = 0; phase < step_phases; phase += 37) {
        std::int64_t sum = 0;
        for (int k = 0; k < step_taps_padded; ++k) sum += kernel.taps[phase][k];
        EXPECT_EQ(sum, std::int64_t{1} << step_shift) << "phase " << phase;
    }
    // Half way up at its place, and as the sinc step has it a sample either side.
    EXPECT_NEAR(sinc_step_at(0), 0.5, 1e-9);
    EXPECT_NEAR(sinc_step_at(-step_half_width + 0.5), 0.0, 1e-4);
    EXPECT_NEAR(sinc_step_at(step_half_width - 0.5), 1.0, 1e-4);
    // The differences at phase 0, summed, are the step at the samples.
    std::int64_t running = 0;
    for (int k = 0; k < step_taps; ++k) {
        running += kernel.taps[0][k];
        const double at = k - (step_half_width - 1);
        EXPECT_NEAR(static_cast<double>(running) / (1 << step_shift), sinc_step_at(at), 1e-4) << "sample " << k;
    }
}

// The step's response at `hz`, from its differences at phase 0: each is the
// impulse summed over a sample, which weighs the impulse's spectrum by
// sinc(hz / rate); that taken out, the impulse's own.
double step_response_db(const step_kernel& kernel, double hz) {
    std::complex<double> sum = 0;
    double whole = 0;
    for (int k = 0; k < step_taps_padded; ++k) {
        sum += static_cast<double>(kernel.taps[0][k]) * std::polar(1.0, -2 * pi * hz * k / preview_sample_rate);
        whole += kernel.taps[0][k];
    }
    const double x = pi * hz / preview_sample_rate;
    return 20 * std::log10(std::abs(sum) / whole / (std::sin(x) / x));
}

TEST(speaker_render, the_tv_speaker_rolls_off_the_treble_and_cuts_the_bass_as_fuses_does) {
    // Fuse's TV speaker, as its documentation of the speaker types gives it:
    // some -4.8 dB at 5 kHz, -15 dB at 10 kHz, -26 dB at 15 kHz.
    const step_kernel& tv = tv_speaker_step();
    EXPECT_NEAR(step_response_db(tv, 5000), -4.8, 0.3);
    EXPECT_NEAR(step_response_db(tv, 10000), -15.1, 0.3);
    EXPECT_NEAR(step_response_db(tv, 15000), -26.4, 0.5);
    EXPECT_NEAR(step_response_db(tv, 500), 0, 0.1);
    // The line out's step passes the band whole.
    EXPECT_NEAR(step_response_db(band_limited_step(), 15000), 0, 0.05);
    // Its bass cut, a first-order high-pass at some 223 Hz, on a held note's
    // fundamental just above it: the line out's 20 Hz corner takes nothing.
    const std::vector<double> window = blackman_harris(window_samples);
    const held_note line = render_held(xm_note(1, 10), "pentagon", "line");
    const held_note tv_out = render_held(xm_note(1, 10), "pentagon", "tv");
    const double f0 = line.f0;
    const double cut = 1 / std::sqrt(1 + (223.0 / f0) * (223.0 / f0));
    const double line_cut = 1 / std::sqrt(1 + (dc_block_corner_hz / f0) * (dc_block_corner_hz / f0));
    EXPECT_NEAR(level_at(tv_out.samples, window, f0) - level_at(line.samples, window, f0),
                20 * std::log10(cut / line_cut), 0.3);
}

namespace {

// Rows of 120 ms (tempo 6, BPM 125) in three channels, the hit in the third:
// a hit alone, then seven rows of silence; or, with `note`, a note held in
// channel 0 under the hit and three rows on, then silence.
module_spec hit_song(std::uint8_t note = 0) {
    module_spec song;
    song.channels = 3;
    song.tempo = 6;
    song.bpm = 125;
    song.orders = {0};
    song.patterns = {empty_pattern(8, 3)};
    set_cell(song.patterns[0], 0, 2, hit_cell());
    if (note != 0) {
        set_cell(song.patterns[0], 0, 0, note_cell(note));
        set_cell(song.patterns[0], 4, 0, key_off_cell());
    }
    return song;
}

const char* const machines_with_speakers[] = {"48k", "128k", "plus3", "pentagon"};

}  // namespace

// Fuse's unfiltered speaker is DC-coupled: the low level, silence, is 0,
// and after a hit the sound is back at 0 at once. The raw speaker is so; the
// line out's coupling instead undershoots after the hit and recovers over
// tens of milliseconds, as its 20 Hz high-pass has it.
TEST(speaker_render, the_raw_speaker_is_silent_at_0_and_back_at_0_straight_after_a_hit) {
    for (const char* machine : machines_with_speakers) {
        SCOPED_TRACE(machine);
        const std::vector<double> raw = samples_of(plan_song(hit_song(), machine, "raw"));
        const std::vector<double> line = samples_of(plan_song(hit_song(), machine, "line"));
        ASSERT_EQ(raw.size(), line.size());
        ASSERT_GT(raw.size(), 8 * 5292u * 9 / 10);
        // The hit's burst swings between the low level and the high, twice
        // speaker_level above it; band-limited, its fast swings reach above half way.
        double loudest = 0;
        std::size_t last_sound = 0;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            loudest = std::fmax(loudest, raw[i]);
            if (raw[i] != 0) last_sound = i;
        }
        EXPECT_GT(loudest, speaker_level);
        EXPECT_LT(loudest, 2.5 * speaker_level);
        // The hit lasts less than its row: from the second row on, every sample is exactly 0.
        EXPECT_LT(last_sound, 5292u) << "the raw speaker still sounds " << last_sound << " samples in";
        double deepest = 0;
        for (std::size_t i = last_sound + 1; i < raw.size(); ++i) deepest = std::fmin(deepest, line[i]);
        EXPECT_LT(deepest, -500) << "the line out's coupling undershoots after the hit";
        // And the undershoot recovers as a 20 Hz high-pass does: a quarter of it is left 17 ms later.
        const std::size_t later = last_sound + 1 + 750;
        ASSERT_LT(later, line.size());
        EXPECT_GT(line[later], deepest * 0.5);
        EXPECT_LT(line[later], deepest * 0.1);
    }
}

// The line out is the raw speaker through its coupling and nothing more: its
// samples are the raw speaker's through the same high-pass, to the rounding
// of the raw speaker's samples; and a held note's offset, which the line out
// takes away, stays in the raw speaker's samples.
TEST(speaker_render, the_line_out_is_the_raw_speaker_through_its_20_hz_coupling) {
    for (const char* machine : machines_with_speakers) {
        SCOPED_TRACE(machine);
        const module_spec song = hit_song(xm_note(3, 0));
        const std::vector<double> raw = samples_of(plan_song(song, machine, "raw"));
        const std::vector<double> line = samples_of(plan_song(song, machine, "line"));
        ASSERT_EQ(raw.size(), line.size());
        const std::vector<double> coupled = through_coupling(raw, *speaker_named("line"));
        double worst = 0;
        for (std::size_t i = 0; i < raw.size(); ++i) worst = std::fmax(worst, std::fabs(coupled[i] - line[i]));
        EXPECT_LE(worst, 2) << "samples apart";
        // The held note's rows after the hit's (120 to 480 ms): the raw
        // speaker's mean is its levels' above the low one, the line out's near 0.
        double raw_mean = 0, line_mean = 0;
        const std::size_t from = 5292, to = 4 * 5292;
        for (std::size_t i = from; i < to; ++i) raw_mean += raw[i] / (to - from), line_mean += line[i] / (to - from);
        EXPECT_GT(raw_mean, 0.3 * speaker_level);
        EXPECT_LT(std::fabs(line_mean), 0.1 * speaker_level);
    }
}

// A render of a second or less runs on the walk's own thread, a longer one
// beside it on a thread of its own where there are threads: a second cut
// from a longer song is the longer render's first second, sample for sample,
// on every machine and through every speaker.
TEST(speaker_render, a_render_on_the_walks_thread_is_the_one_beside_it) {
    module_spec song = hit_song(xm_note(3, 0));
    song.orders = {0, 0, 0};
    set_cell(song.patterns[0], 5, 1, note_cell(xm_note(4, 7)));
    const std::vector<std::uint8_t> module = build_module(song);
    const module_image image = make_module_image(module.data(), module.size());
    const conversion converted = convert_module(image, message_sink{});
    ASSERT_FALSE(converted.error);
    for (const char* machine : machines_with_speakers) {
        for (const std::string& speaker : speaker_names()) {
            SCOPED_TRACE(std::string(machine) + ", " + speaker);
            const machine_spec& machine_row = *machine_named(machine);
            const std::vector<double> whole =
                samples_of(plan_preview(converted.song, longest_preview_samples, machine_row, *speaker_named(speaker)));
            const std::vector<double> second =
                samples_of(plan_preview(converted.song, preview_sample_rate, machine_row, *speaker_named(speaker)));
            ASSERT_GT(whole.size(), 2 * second.size());
            ASSERT_EQ(second.size(), preview_sample_rate);
            EXPECT_TRUE(std::equal(second.begin(), second.end(), whole.begin()));
        }
    }
}
