#include "tests/fuse_rows.h"

#include "convert/engine_units.h"
#include "preview/engine_model.h"
#include "tests/sound_measure.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double ms = 44100.0 / 1000;
// A match scoring less than this is a recording that plays something else.
constexpr double least_score = 0.6;
// How far a lag is searched where the sound starts out of silence: nothing
// before the edge to mistake it for.
constexpr double wide_search = 1 * ms;

// The periods (ticks) of what the codes play: the hit's noise repeats every
// noise_period ticks; silence plays none.
std::vector<double> periods_of(const engine_row& codes) {
    std::vector<double> periods;
    if (codes.code0 == hit_marker) {
        periods.push_back(noise_period);
    } else if (codes.code0 != 0) {
        periods.push_back(period_of_code(codes.code0));
    }
    if (codes.code1 != 0) periods.push_back(period_of_code(codes.code1));
    return periods;
}

// A search narrow enough that a tone cannot match itself a period on: 0.4 of
// the shortest period in `codes` (in samples), and at least a sample.
double narrow_search(const recording_pair& pair, const std::vector<engine_row>& codes) {
    double shortest = 1e9;
    for (const engine_row& row : codes) {
        for (const double period : periods_of(row)) shortest = std::fmin(shortest, period);
    }
    return std::fmax(1.0, std::fmin(wide_search, 0.4 * shortest * pair.tick_samples));
}

row_measure from_match(const lag_match& match, double value) {
    row_measure measure;
    measure.measured = true;
    measure.value = value;
    measure.lag = match.lag;
    measure.score = match.score;
    if (match.score < least_score) measure.trouble = "the recording plays something else there";
    return measure;
}

}  // namespace

row_kind kind_of(const engine_row& codes) {
    if (codes.code0 == hit_marker) return row_kind::hit;
    if (codes.code0 == 0 && codes.code1 == 0) return row_kind::silent;
    return row_kind::tone;
}

row_measure row_start(const recording_pair& pair, const song_row& row) {
    const double anchor = first_edge(pair.preview, row.start - 0.1 * ms, row.end, pair.preview_threshold);
    if (anchor < 0 || anchor > row.start + 0.8 * (row.end - row.start)) return {};
    // After sound, a tone might match itself a period away: the search stays
    // nearer than that. Out of silence the onset is the only edge near, found
    // by its first millisecond (over more, a high tone's periods outweigh it)
    // and then searched as near as after sound.
    const bool quiet_before = first_edge(pair.preview, anchor - 2.5 * ms, anchor, pair.preview_threshold) < 0;
    double around = pair.lag;
    if (quiet_before) {
        around = best_lag(pair.preview, pair.fuse, anchor - 1 * ms, anchor + 1 * ms, pair.lag, wide_search).lag;
    }
    const lag_match match = best_lag(pair.preview, pair.fuse, anchor - 1 * ms, std::fmin(anchor + 5 * ms, row.end),
                                     around, narrow_search(pair, {row.before, row.codes}));
    return from_match(match, std::fabs(match.lag - pair.lag) / ms);
}

row_measure row_pitch(const recording_pair& pair, const song_row& row, double at_lag) {
    const double length = row.end - row.start;
    if (kind_of(row.codes) != row_kind::tone || length < 10 * ms) return {};
    const std::vector<double> periods = periods_of(row.codes);
    const double longest = *std::max_element(periods.begin(), periods.end()) * pair.tick_samples;
    const double half = 0.15 * length;
    if (2 * half < longest) return {};
    const double search = narrow_search(pair, {row.codes});
    const double early_at = row.start + 0.3 * length, late_at = row.start + 0.75 * length;
    // A tone the speaker all but takes out (the top notes through a TV's) leaves nothing to time.
    for (const double at : {early_at, late_at}) {
        if (first_edge(pair.preview, at - half, at + half, pair.preview_threshold) < 0) return {};
    }
    const lag_match early = best_lag(pair.preview, pair.fuse, early_at - half, early_at + half, at_lag, search);
    const lag_match late = best_lag(pair.preview, pair.fuse, late_at - half, late_at + half, at_lag, search);
    return from_match(early.score < late.score ? early : late, std::fabs(late.lag - early.lag) / (late_at - early_at));
}

row_measure hit_length(const recording_pair& pair, const song_row& row, double start_lag) {
    if (kind_of(row.codes) != row_kind::hit || row.codes.code1 != 0) return {};
    // Where the burst's sound ends in each (3 ms of silence after it), on
    // each one's own threshold: the noise is the same in both, so a match of
    // it would hold the burst's start, not find its end.
    const double gap = 3 * ms;
    const double in_preview = burst_end(pair.preview, row.start - 0.1 * ms, row.end, pair.preview_threshold, gap);
    if (in_preview < row.start + 5 * ms) return {};
    const double in_fuse = burst_end(pair.fuse, row.start - 0.1 * ms + start_lag, row.end + start_lag,
                                     pair.fuse_threshold, gap);
    row_measure measure;
    measure.measured = true;
    measure.lag = start_lag;
    measure.score = 1;
    if (in_fuse < 0) {
        measure.trouble = "the recording's burst does not end in the row";
        return measure;
    }
    measure.value = std::fabs(in_fuse - start_lag - in_preview) / ms;
    return measure;
}

row_measure silence(const recording_pair& pair, const song_row& row) {
    row_measure measure;
    if (kind_of(row.codes) != row_kind::silent || row.end - row.start < 4 * ms) return measure;
    measure.measured = true;
    measure.lag = pair.lag;
    const double from = row.start + 2 * ms, to = row.end - 1 * ms;
    const double in_fuse = first_edge(pair.fuse, from + pair.lag, to + pair.lag, pair.fuse_threshold);
    const double in_preview = first_edge(pair.preview, from, to, pair.preview_threshold);
    if (in_fuse >= 0) {
        measure.value = (in_fuse - pair.lag - row.start) / ms;
        measure.trouble = "the recording sounds in a silent row";
    } else if (in_preview >= 0) {
        measure.value = (in_preview - row.start) / ms;
        measure.trouble = "the preview sounds in a silent row";
    }
    return measure;
}
