/*
 * Runs the walk of a request's song with one of two sets of hooks. One passes each tick on as two
 * beeper writes, while the other ignores them, so that only what the walk itself records is left:
 * the timing and, when asked, the row starts. Each call makes a fresh walk, so nothing carries
 * over between calls.
 */
#include "preview/machine_model.h"

#include "preview/machine_walk.h"

namespace {

using machine_walking::machine_walk;
using machine_walking::walk_ticks;

// For the timing alone.
struct no_ticks {
    // The walk counts ticks and time itself, so merged runs lose nothing here.
    static constexpr bool merges_held_ticks = true;
    bool tick(std::uint64_t, std::uint64_t, bool, bool) { return true; }
    bool next_ticks(const machine_walking::tick_writes*, std::size_t, bool, bool) { return true; }
    bool held(std::uint64_t, std::uint64_t, bool) { return true; }
    bool regular(std::uint64_t, std::uint64_t, bool, bool) { return true; }
};

// Every write, one at a time.
struct each_write {
    static constexpr bool merges_held_ticks = false;
    const std::function<bool(const beeper_write&)>& put;
    // Never reached: the walk calls it only for hooks that merge, but its template needs it to
    // compile.
    bool held(std::uint64_t, std::uint64_t, bool) { return false; }
    bool next_ticks(const machine_walking::tick_writes* writes, std::size_t n, bool high0, bool high1) {
        for (std::size_t k = 0; k < n; ++k) {
            const machine_walking::tick_writes& at = writes[k];
            if (!tick(at.write0, at.write0 + at.level1_after, high0, high1)) return false;
        }
        return true;
    }
    bool tick(std::uint64_t write0, std::uint64_t write1, bool high0, bool high1) {
        // Channel 0's write goes first; if it is refused, channel 1's is not offered.
        return put(beeper_write{write0, high0}) && put(beeper_write{write1, high1});
    }
    bool regular(std::uint64_t write0, std::uint64_t count, bool high0, bool high1) {
        for (std::uint64_t k = 0; k < count; ++k) {
            const std::uint64_t at = write0 + k * t_states_per_tick;
            if (!tick(at, at + player_second_write_after, high0, high1)) return false;
        }
        return true;
    }
};

}  // namespace

bool play_machine_writes(const machine_request& request, const std::function<bool(const beeper_write&)>& put) {
    machine_walk walk(request);
    each_write writes{put};
    return walk_ticks(walk, writes);
}

machine_timing time_machine_song(const machine_request& request, std::uint64_t limit) {
    machine_walk walk(request);
    walk.limit = limit;
    no_ticks none;
    // The result can be dropped: a walk cut at the limit clears timing.whole.
    walk_ticks(walk, none);
    return walk.timing;
}

std::vector<std::uint64_t> machine_row_starts(const machine_request& request, std::uint64_t limit) {
    std::vector<std::uint64_t> starts;
    machine_walk walk(request);
    walk.limit = limit;
    walk.row_starts = &starts;
    no_ticks none;
    walk_ticks(walk, none);
    // The walk records times from the player's first instruction, so the first row becomes 0.
    for (std::uint64_t& start : starts) start -= walk.timing.first_write;
    return starts;
}

std::uint64_t machine_samples(const machine_spec& machine, const machine_timing& timing) {
    // Half the clock rounds to nearest: at 3500000 Hz, 200 T-states are 2.52 samples and give 3.
    return (timing.end * preview_sample_rate + machine.clock_hz / 2) / machine.clock_hz;
}
