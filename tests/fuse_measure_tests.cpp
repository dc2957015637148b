// The Fuse check's own measures, on made sound whose answers are known: the
// lag between two recordings, band levels, a held note's warble, and the
// row measures that tell a late row, a long hit and a sound in a silent row.
#include "convert/engine_units.h"
#include "tests/fuse_rows.h"
#include "tests/sound_measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double ms = 44.1;
// An engine tick on the 48K, in samples.
constexpr double tick = static_cast<double>(t_states_per_tick) * 44100 / 3500000;
const double pi = std::acos(-1.0);

// One span of a made song: a square wave of `period` samples (0: silence,
// -1: noise) from `from` to `to`, shifted `late` samples later.
struct span {
    double from, to, period, late = 0;
};

// The spans as a speaker's level, averaged over each sample (16 points a sample).
std::vector<double> render(const std::vector<span>& spans, std::size_t size) {
    std::vector<double> out(size, 0.0);
    std::uint32_t noise = 0xACE1;
    for (const span& s : spans) {
        for (std::size_t i = static_cast<std::size_t>(s.from); i < static_cast<std::size_t>(s.to) && i < size; ++i) {
            double high = 0;
            for (int k = 0; k < 16; ++k) {
                const double t = static_cast<double>(i) + k / 16.0 - s.from - s.late;
                if (t < 0) continue;
                if (s.period > 0) {
                    high += std::fmod(t, s.period) < s.period / 2 ? 1 : 0;
                } else if (s.period < 0) {
                    if (k == 0) noise = noise * 1103515245u + 12345u;
                    high += (noise >> 16) & 1;
                }
            }
            out[i] = 8000 * high / 16;
        }
    }
    return out;
}

TEST(FuseMeasures, BestLagFindsAShiftBetweenSamplesAndSaysWhenTheSearchStopsShort) {
    const std::vector<double> a = edge_signal(render({{100, 4000, 37.3}}, 5000));
    const std::vector<double> b = edge_signal(render({{100, 4000, 37.3, 2.4}}, 5000));
    const lag_match found = best_lag(a, b, 50, 1500, 0, 10);
    EXPECT_NEAR(found.lag, 2.4, 0.1);
    EXPECT_GT(found.score, 0.95);
    EXPECT_FALSE(found.at_bound);
    EXPECT_TRUE(best_lag(a, b, 50, 1500, 0, 1).at_bound);
    // A tone near half the rate, half a sample late, matches only between samples.
    std::vector<double> high(2000), high_late(2000);
    for (std::size_t i = 0; i < high.size(); ++i) {
        high[i] = std::sin(2 * pi * 19000 * static_cast<double>(i) / 44100);
        high_late[i] = std::sin(2 * pi * 19000 * (static_cast<double>(i) - 0.5) / 44100);
    }
    EXPECT_GT(best_lag(high, high_late, 100, 400, 0, 1).score, 0.95);
}

TEST(FuseMeasures, BandLevelsPutASineInItsBandAtTheSameLevelWhateverItsPitch) {
    std::vector<double> low(44100), high(44100);
    for (std::size_t i = 0; i < low.size(); ++i) {
        low[i] = 1000 * std::sin(2 * pi * 1000 * static_cast<double>(i) / 44100);
        high[i] = 1000 * std::sin(2 * pi * 4000 * static_cast<double>(i) / 44100);
    }
    const std::vector<band_level> at_1k = band_levels(low, 0, 44100, 50, 12000);
    const std::vector<band_level> at_4k = band_levels(high, 0, 44100, 50, 12000);
    ASSERT_EQ(at_1k.size(), at_4k.size());
    double loudest_1k = -1e9, loudest_4k = -1e9, centre_1k = 0, centre_4k = 0;
    for (std::size_t b = 0; b < at_1k.size(); ++b) {
        if (at_1k[b].db > loudest_1k) loudest_1k = at_1k[b].db, centre_1k = at_1k[b].centre_hz;
        if (at_4k[b].db > loudest_4k) loudest_4k = at_4k[b].db, centre_4k = at_4k[b].centre_hz;
    }
    EXPECT_NEAR(centre_1k, 1000, 1);
    EXPECT_NEAR(centre_4k, 4000, 2);
    EXPECT_NEAR(loudest_1k, loudest_4k, 0.1);
    EXPECT_LT(at_1k.front().db, loudest_1k - 60);
}

// A sine of `amplitude` at `hz` over [from, to) of a recording at `rate`, added in.
void add_sine(std::vector<double>& out, double hz, double amplitude, std::size_t from, std::size_t to,
              double rate = 44100) {
    for (std::size_t i = from; i < to && i < out.size(); ++i) {
        out[i] += amplitude * std::sin(2 * pi * hz * static_cast<double>(i) / rate);
    }
}

TEST(FuseMeasures, SectionBandsJudgeAQuietPassageAgainstItsOwnLoudestNotTheSongs) {
    // Three sections of 5 s: loud at 250 Hz, 1 kHz and 4 kHz; a passage 20
    // dB quieter at 800 Hz with a component at 3.2 kHz 40 dB below that,
    // which the other recording plays 4 dB quieter still; and one 60 dB
    // down, too quiet to weigh. The other recording is 6 dB louder all
    // through: the one gain (the median band's) takes that up.
    constexpr std::size_t section = 5 * 44100;
    std::vector<double> reference(3 * section, 0.0), other(3 * section, 0.0);
    for (const double hz : {250.0, 1000.0, 4000.0}) {
        add_sine(reference, hz, 10000, 0, section);
        add_sine(other, hz, 20000, 0, section);
    }
    add_sine(reference, 800, 1000, section, 2 * section);
    add_sine(other, 800, 2000, section, 2 * section);
    add_sine(reference, 3200, 10, section, 2 * section);
    add_sine(other, 3200, 20 * std::pow(10, -4 / 20.0), section, 2 * section);
    add_sine(reference, 500, 10, 2 * section, 3 * section);
    add_sine(other, 500, 20, 2 * section, 3 * section);
    const section_bands compared = compare_section_bands(reference, other, 0, 0, 3 * section, section, band_range{});
    EXPECT_EQ(compared.sections, 2u);
    EXPECT_EQ(compared.quiet_sections, 1u);
    EXPECT_NEAR(compared.gain_db, -6.02, 0.1);
    double at_3k = 0, elsewhere = 0;
    for (const band_difference& band : compared.bands) {
        const bool quiet_passage = band.section_from == section && std::fabs(band.centre_hz - 3175) < 10;
        double& worst = quiet_passage ? at_3k : elsewhere;
        worst = std::fmax(worst, std::fabs(band.error_db));
    }
    EXPECT_NEAR(at_3k, 4, 0.2);
    EXPECT_LT(elsewhere, 0.5);
    // Judged with the song's loudest band as its floor, the component drops out.
    const std::vector<band_level> whole = band_levels(reference, 0, 3 * section, 50, 12700);
    double loudest = -1e9, component = -1e9;
    for (const band_level& band : whole) {
        loudest = std::fmax(loudest, band.db);
        if (std::fabs(band.centre_hz - 3175) < 10) component = band.db;
    }
    EXPECT_LT(component, loudest - band_range{}.floor_db);
}

TEST(FuseMeasures, ARecordingAtEightTimesTheRateComesDownWithNothingFolded) {
    // 1 kHz and 16 kHz pass at their level; 30.1 kHz, which would fold to
    // 14 kHz, and 60.1 kHz (a tick's rate), which would fold to 16 kHz, are gone.
    constexpr double rate = 8 * 44100.0;
    std::vector<double> kept(2 * 44100 * 8, 0.0), folded(kept.size(), 0.0);
    add_sine(kept, 1000, 8000, 0, kept.size(), rate);
    add_sine(kept, 16000, 8000, 0, kept.size(), rate);
    add_sine(folded, 30100, 8000, 0, folded.size(), rate);
    add_sine(folded, 60117, 8000, 0, folded.size(), rate);
    const std::vector<double> kept_down = down_to_44100(kept, 8), folded_down = down_to_44100(folded, 8);
    ASSERT_EQ(kept_down.size(), kept.size() / 8);
    std::vector<double> expected(kept_down.size(), 0.0);
    add_sine(expected, 1000, 8000, 0, expected.size());
    double worst_1k = 0, loudest_folded = 0;
    for (std::size_t i = 2000; i + 2000 < kept_down.size(); ++i) {
        loudest_folded = std::fmax(loudest_folded, std::fabs(folded_down[i]));
    }
    std::vector<double> only_1k(kept.size(), 0.0);
    add_sine(only_1k, 1000, 8000, 0, only_1k.size(), rate);
    const std::vector<double> only_1k_down = down_to_44100(only_1k, 8);
    for (std::size_t i = 2000; i + 2000 < only_1k_down.size(); ++i) {
        worst_1k = std::fmax(worst_1k, std::fabs(only_1k_down[i] - expected[i]));
    }
    EXPECT_LT(worst_1k, 8);            // 0.1 % of the sine: flat there, and in step
    EXPECT_LT(loudest_folded, 8000e-5);  // 100 dB down
    const std::vector<band_level> bands = band_levels(kept_down, 2000, 86000, 50, 17000);
    double at_1k = 0, at_16k = 0;
    for (const band_level& band : bands) {
        if (std::fabs(band.centre_hz - 1000) < 1) at_1k = band.db;
        if (std::fabs(band.centre_hz - 16000) < 20) at_16k = band.db;
    }
    EXPECT_NEAR(at_16k, at_1k, 1.0);  // 16 kHz: between the flat 14 kHz and the half at 19
}

TEST(FuseMeasures, WarbleIsTheSwingOfAHeldNotesPeriod) {
    // Frames of 882 samples whose first 60 % play the note 5 % slower, as a ULA's hold does.
    std::vector<double> held, steady;
    double phase = 0;
    for (std::size_t i = 0; i < 44100; ++i) {
        const double period = (i % 882) < 530 ? 40 * 1.05 : 40;
        phase += 1 / period;
        held.push_back(std::fmod(phase, 1.0) < 0.5 ? 8000 : 0);
        steady.push_back(std::fmod(static_cast<double>(i) / 40, 1.0) < 0.5 ? 8000 : 0);
    }
    EXPECT_NEAR(warble(held, 0, 44100), 0.05, 0.01);
    EXPECT_LT(warble(steady, 0, 44100), 0.002);
}

// A made song of four rows of 20 ms: a tone, a hit, silence and a tone.
struct made_song {
    std::vector<song_row> rows;
    std::vector<double> preview, recording;
};

made_song song_with(const std::vector<span>& recording_spans) {
    made_song song;
    const double row = 20 * ms;
    const engine_row codes[] = {{60, 0}, {hit_marker, 0}, {0, 0}, {30, 0}};
    for (std::size_t r = 0; r < 4; ++r) {
        song_row made;
        made.index = r;
        made.start = 100 + static_cast<double>(r) * row;
        made.end = made.start + row;
        made.codes = codes[r];
        if (r > 0) made.before = codes[r - 1];
        song.rows.push_back(made);
    }
    const std::size_t size = static_cast<std::size_t>(100 + 5 * row);
    song.preview = edge_signal(render({{100, 100 + row, 60 * tick}, {100 + row, 100 + row + 10 * ms, -1},
                                       {100 + 3 * row, 100 + 4 * row, 30 * tick}},
                                      size));
    song.recording = edge_signal(render(recording_spans, size));
    return song;
}

recording_pair pair_of(const made_song& song) {
    return recording_pair{song.preview, song.recording, 1000, 1000, 0, tick};
}

TEST(FuseMeasures, RowsAreMeasuredByWhatTheyPlay) {
    const double row = 20 * ms;
    // The same song but the last row 3 samples late, the hit 3 samples long
    // and a click in the silent row.
    const made_song song = song_with({{100, 100 + row, 60 * tick},
                                      {100 + row, 100 + row + 10 * ms + 3, -1},
                                      {100 + 2.5 * row, 100 + 2.5 * row + 2, 1},
                                      {100 + 3 * row, 100 + 4 * row, 30 * tick, 3}});
    const recording_pair pair = pair_of(song);
    const row_measure tone = row_start(pair, song.rows[0]);
    ASSERT_TRUE(tone.measured);
    EXPECT_LT(tone.value, 0.005);
    const row_measure late = row_start(pair, song.rows[3]);
    ASSERT_TRUE(late.measured);
    EXPECT_NEAR(late.value, 3 / ms, 0.01);
    const row_measure pitch = row_pitch(pair, song.rows[3], late.lag);
    ASSERT_TRUE(pitch.measured);
    EXPECT_LT(pitch.value, 0.0005);
    const row_measure burst = row_start(pair, song.rows[1]);
    ASSERT_TRUE(burst.measured);
    const row_measure length = hit_length(pair, song.rows[1], burst.lag);
    ASSERT_TRUE(length.measured);
    EXPECT_NEAR(length.value, 3 / ms, 0.01);
    EXPECT_EQ(silence(pair, song.rows[2]).trouble, "the recording sounds in a silent row");
    EXPECT_FALSE(row_pitch(pair, song.rows[1], 0).measured);  // a hit has no pitch
}

TEST(FuseMeasures, AFaithfulRecordingPassesEveryRow) {
    const double row = 20 * ms;
    const made_song song = song_with(
        {{100, 100 + row, 60 * tick}, {100 + row, 100 + row + 10 * ms, -1}, {100 + 3 * row, 100 + 4 * row, 30 * tick}});
    const recording_pair pair = pair_of(song);
    for (const song_row& r : song.rows) {
        const row_measure start = row_start(pair, r);
        if (kind_of(r.codes) == row_kind::silent) {
            EXPECT_FALSE(start.measured);
            EXPECT_TRUE(silence(pair, r).trouble.empty());
            continue;
        }
        ASSERT_TRUE(start.measured) << r.index;
        EXPECT_LT(start.value, 0.005) << r.index;
        EXPECT_TRUE(start.trouble.empty()) << r.index;
    }
    EXPECT_LT(hit_length(pair, song.rows[1], 0).value, 0.005);
}

}  // namespace
