// The Fuse check's measures row by row: each row of the song is measured by
// what it plays. A row with a tone has its start (from the preview's first
// edge in it) and, when it holds the tone long enough, its pitch; a hit row
// has its burst's start and, where silence follows it, the burst's length; a
// silent row must be silent in the recording too. Times are in samples of
// the preview at 44100 Hz; the recording lies `lag` samples behind it.
#pragma once

#include "engine/song_data.h"

#include <cstddef>
#include <string>
#include <vector>

// The preview's song and its recording, both as edges (tests/sound_measure.h).
struct recording_pair {
    const std::vector<double>& preview;
    const std::vector<double>& fuse;
    double preview_threshold = 0;  // an edge larger than this is sound
    double fuse_threshold = 0;
    double lag = 0;                // the recording behind the preview, from the first sound
    double tick_samples = 0;       // an engine tick on the machine
};

// A row as the preview plays it.
struct song_row {
    std::size_t index = 0;
    double start = 0;      // the preview's sample where the row's first write falls
    double end = 0;        // where the next row's falls, or the song's end
    engine_row codes;
    engine_row before;     // the row before's codes (silence before the first)
};

enum class row_kind { silent, hit, tone };
row_kind kind_of(const engine_row& codes);

// One measure of one row: its value (ms or a fraction), and what went wrong
// when the recording could not be matched at all.
struct row_measure {
    bool measured = false;
    double value = 0;
    double lag = 0;      // the recording's lag where it was measured
    double score = 0;    // how well the recording matched there, 1 at best
    std::string trouble; // not empty: the row fails whatever its value
};

// The row's start: how far (ms) the recording's lag at the preview's first
// edge of the row lies from `pair.lag`. Not measured where the preview has
// no edge in the row's first 80 %.
row_measure row_start(const recording_pair& pair, const song_row& row);

// The row's pitch against the preview's: how far the recording drifts over
// the row, as a fraction of the time between two windows in its first and
// last parts, measured about `at_lag`. Only for a tone row of 10 ms or more
// whose windows hold a period of its longest tone and an edge of sound.
row_measure row_pitch(const recording_pair& pair, const song_row& row, double at_lag);

// A hit row's burst length against the preview's (ms): measured where the
// burst ends in silence inside the row (voice 1 silent in it, the row
// longer than the burst), as how far the recording's burst ends from the
// preview's, seen from the burst's start lag `start_lag`.
row_measure hit_length(const recording_pair& pair, const song_row& row, double start_lag);

// A silent row: the recording's and the preview's sound inside it (past 2 ms
// after its start and before 1 ms ahead of its end), the first edge's time
// into the row (ms); trouble when either sounds.
row_measure silence(const recording_pair& pair, const song_row& row);
