#include "preview/speaker_render.h"

#include "preview/held_levels.h"
#include "preview/machine_walk.h"
#include "preview/step_synthesis.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace {

const speaker_spec speakers[] = {
    {speaker_kind::line, "line", "line out, band-limited, through a first-order high-pass at 20 Hz"},
    {speaker_kind::raw, "raw", "band-limited, DC-coupled as Fuse's unfiltered speaker, silence at 0"},
    {speaker_kind::tv, "tv", "Fuse's TV speaker, treble -37 dB (-5 dB at 5 kHz, -26 dB at 15 kHz), bass cut at 223 Hz"},
};

using step_synthesis::full_high;
using step_synthesis::mean_level;
using step_synthesis::speaker_render;

// The longest gap from channel 1's write to channel 0's next that is still a
// tick's, with the ULA's waits: past it the player paused there.
constexpr std::uint64_t longest_tick_gap = player_first_write_after + 12;

// The speaker's level averaged over each tick: the sound a one-bit channel
// pair makes, free of the 31/28 T-state alternation's aliases. A pause at a
// row's start or a hit's end holds the last level as it is.
struct tick_average {
    step_synthesis::held_levels& render;
    std::uint64_t origin = 0;
    bool started = false;
    std::uint64_t write0 = 0, write1 = 0;  // T-states from the first write
    bool high0 = false, high1 = false;
    // The level held since the render's last hold, and to where (T-states
    // from the first write): equal levels one after the other are held at once.
    std::int64_t pending_level = -full_high;
    std::uint64_t pending_end = 0;

    bool hold(std::uint64_t end, std::int64_t level) {
        if (level != pending_level) {
            if (!render.hold_to(pending_end, pending_level)) return false;
            pending_level = level;
        }
        pending_end = end;
        // Past the last sample the render is over, however long the level holds.
        if (pending_end >= render.limit_t_states()) return render.hold_last(pending_end, pending_level);
        return true;
    }

    // The last level held, and every level so far into the render.
    bool flush() { return render.hold_to(pending_end, pending_level) && render.hand_on(); }

    // Closes the tick that began at write0, now that the next one begins at `next`.
    bool close_tick(std::uint64_t next) {
        std::uint64_t end = next;
        if (next - write1 > longest_tick_gap) end = write1 + player_first_write_after;
        const auto span = static_cast<std::int64_t>(end - write0);
        const std::int64_t high = (high0 ? static_cast<std::int64_t>(write1 - write0) : 0) +
                                  (high1 ? static_cast<std::int64_t>(end - write1) : 0);
        const std::int64_t level = high == 0 ? -full_high : high == span ? full_high : mean_level(high, span);
        if (!hold(end, level)) return false;
        if (end == next) return true;
        return hold(next, high1 ? full_high : -full_high);
    }

    // A tick whose writes fell at `w0` and `w1` (T-states from the call).
    bool tick(std::uint64_t w0, std::uint64_t w1, bool h0, bool h1) {
        if (!started) {
            origin = w0;
            started = true;
        } else if (!close_tick(w0 - origin)) {
            return false;
        }
        write0 = w0 - origin;
        write1 = w1 - origin;
        high0 = h0;
        high1 = h1;
        return true;
    }

    // The ticks after the first in a run of the same levels, the two
    // channels' differing, as next_tick takes them one by one. Each hands on
    // the level of the tick two before it, whose span and high part that
    // tick's own times give (each tick's check falls where the one before
    // ended): from the third on, those levels go to the render together.
    bool next_ticks(const machine_walking::tick_writes* writes, std::size_t n, bool, bool) {
        // Past the render's last sample somewhere in them, or too few: one by one.
        if (n < 3 || writes[n - 1].write0 - origin >= render.limit_t_states()) {
            for (std::size_t k = 0; k < n; ++k) {
                if (!next_tick(writes[k].write0, writes[k].write0 + writes[k].level1_after)) return false;
            }
            return true;
        }
        // The first as next_tick has it; the second hands on the level it left pending.
        if (!next_tick(writes[0].write0, writes[0].write0 + writes[0].level1_after)) return false;
        if (!render.hold_to(pending_end, pending_level)) return false;
        step_synthesis::held_level levels[machine_walking::batch_ticks];
        for (std::size_t k = 2; k < n; ++k) levels[k - 2] = closed_level(writes[k - 2]);
        const machine_walking::tick_writes& before = writes[n - 2];
        const machine_walking::tick_writes& last = writes[n - 1];
        if (!render.hold_packed(levels, n - 2, before.write0 - origin)) return false;
        // As next_tick leaves them after the last.
        pending_end = last.write0 - origin;
        pending_level = step_synthesis::tick_level(high_of(before), before.next_after);
        write0 = pending_end;
        write1 = pending_end + last.level1_after;
        return true;
    }

    // The T-states high of a tick that ended where the next one's check fell.
    std::uint32_t high_of(const machine_walking::tick_writes& tick) const {
        return high0 ? tick.level1_after : tick.next_after - tick.level1_after;
    }
    // Such a tick's mean level held over its span.
    step_synthesis::held_level closed_level(const machine_walking::tick_writes& tick) const {
        return step_synthesis::held_for(tick.next_after, step_synthesis::tick_level(high_of(tick), tick.next_after));
    }

    // The tick after the last in a run of the same levels, the two channels'
    // differing: the last closes at once, its gap being a tick's.
    bool next_tick(std::uint64_t w0, std::uint64_t w1) {
        const std::uint64_t end = w0 - origin;
        const auto span = static_cast<std::int64_t>(end - write0);
        const auto high = static_cast<std::int64_t>(high0 ? write1 - write0 : end - write1);
        // Such ticks' levels change most of the time, and holding an equal
        // one in two goes gives the same sums: no test for it. The render
        // works the mean out, on its own thread where it has one.
        if (!render.hold_to(pending_end, pending_level)) return false;
        pending_level = span < 256 ? step_synthesis::tick_level(high, span) : mean_level(high, span);
        pending_end = end;
        if (pending_end >= render.limit_t_states() && !render.hold_last(pending_end, pending_level)) return false;
        write0 = end;
        write1 = w1 - origin;
        return true;
    }

    static constexpr bool merges_held_ticks = true;

    // Both channels have held one level since the last tick, up to a tick
    // whose writes fell at `w0` and `w1`.
    bool held(std::uint64_t w0, std::uint64_t w1, bool h) {
        write0 = w0 - origin;
        write1 = w1 - origin;
        return hold(write0, h ? full_high : -full_high);
    }

    // `count` ticks of 59 T-states from `w0`, all at one level: held at once.
    bool regular(std::uint64_t w0, std::uint64_t count, bool h0, bool h1) {
        if (!tick(w0, w0 + player_second_write_after, h0, h1)) return false;
        if (count == 1) return true;
        const std::uint64_t last = write0 + (count - 1) * t_states_per_tick;
        const std::int64_t high = (h0 ? player_second_write_after : 0) + (h1 ? player_first_write_after : 0);
        const std::int64_t level = !h0 && !h1 ? -full_high : h0 && h1 ? full_high
                                                                       : mean_level(high, t_states_per_tick);
        if (!hold(last, level)) return false;
        write0 = last;
        write1 = last + player_second_write_after;
        return true;
    }
};

// A render of up to this many samples (a second) stays on the walk's thread:
// it is over in a few milliseconds, which a thread of its own would gain
// little, and the tests' short renders then hold the two ways alike.
constexpr std::uint64_t own_thread_from = preview_sample_rate;

// Renders up to `samples` samples and no further than `max_samples`: when
// `samples` is 0, as many as the song lasts, known once it is walked.
machine_render render_up_to(const machine_request& request, std::uint64_t samples, std::uint64_t max_samples,
                            const sample_sink& put, const speaker_spec& speaker) {
    machine_render result;
    if (max_samples == 0) return result;
    // On cache lines of their own, apart from the walk's (preview/held_levels.h).
    alignas(step_synthesis::cache_line) std::int16_t piece[render_piece_samples];  // left uninitialised: each sample is written before it is handed on
    speaker_render render(put, max_samples, request.machine.clock_hz, piece, speaker);
    machine_walking::machine_walk walk(request);
    step_synthesis::held_levels levels(render, max_samples > own_thread_from);
    tick_average ticks{levels};
    const bool walked = machine_walking::walk_ticks(walk, ticks);
    // The render may be over in the levels not yet taken: then the walk would have stopped there.
    const bool more = levels.end_walk() && walked;
    result.timing = walk.timing;
    result.timing.whole = more;
    if (more) {
        if (samples == 0) samples = machine_samples(request.machine, walk.timing);
        if (samples < render.limit) levels.end_at(samples);
    }
    // The song ends where its next write would fall; the last level stays to the last sample's end.
    if (more && render.produced < render.limit && ticks.close_tick(walk.timing.end) && ticks.flush()) {
        render.finish(ticks.high1 ? full_high : -full_high);
    }
    render.flush();
    result.ok = !render.failed;
    result.samples = render.produced;
    return result;
}

}  // namespace

const step_synthesis::tick_whole_levels& step_synthesis::tick_wholes() {
    static const tick_whole_levels made;
    return made;
}

const speaker_spec* speaker_named(const std::string& name) {
    for (const speaker_spec& speaker : speakers) {
        if (name == speaker.name) return &speaker;
    }
    return nullptr;
}

const speaker_spec& default_speaker() {
    return speakers[0];
}

std::vector<std::string> speaker_names() {
    std::vector<std::string> names;
    for (const speaker_spec& speaker : speakers) names.emplace_back(speaker.name);
    return names;
}

bool render_machine_song(const machine_request& request, std::uint64_t samples, const sample_sink& put,
                         const speaker_spec& speaker) {
    return render_up_to(request, samples, samples, put, speaker).ok;
}

machine_render render_and_time_machine_song(const machine_request& request, std::uint64_t max_samples,
                                            const sample_sink& put, const speaker_spec& speaker) {
    return render_up_to(request, 0, max_samples, put, speaker);
}

std::vector<double> through_coupling(const std::vector<double>& samples, const speaker_spec& speaker) {
    const std::int64_t pole = speaker_render::pole_of(speaker.kind);
    std::vector<double> out;
    out.reserve(samples.size());
    std::int64_t filtered = 0;
    std::int64_t last = 0;  // silence before the recording, as before the song
    for (const double sample : samples) {
        const std::int64_t in = static_cast<std::int64_t>(std::lround(sample)) * 65536;
        filtered = step_synthesis::coupled(filtered, in, last, pole);
        last = in;
        out.push_back(speaker_render::sample_of(filtered));
    }
    return out;
}
