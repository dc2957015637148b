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
