#include "preview/speaker_render.h"

#include "preview/machine_walk.h"

#include <cstddef>

namespace {

// The high-pass's pole, exp(-2 pi 20 / 44100), in 16.16 rounded down: an
// integer here, so that every build and the page give the same bytes.
constexpr std::int64_t dc_block_pole = 65349;

// The speaker's level, averaged exactly over each sample: time is counted in
// units of 1 / (44100 x clock) s, so that a T-state is 44100 units and a
// sample `clock` of them; then the first-order high-pass, in 16.16 fixed point
// so that every build gives the same bytes.
// Levels are counted in sixteenths: a tick's mean level keeps its fraction.
constexpr int level_shift = 4;

// `scale` of the magnitude of `value`, with the sign of `value`: a rounding
// half away from 0, without a branch on the sign, which a sound flips at
// random.
template <typename Scale>
inline std::int64_t round_away(std::int64_t value, const Scale& scale) {
    const std::int64_t sign = value >> 63;  // 0 or -1
    const auto magnitude = static_cast<std::uint64_t>((value ^ sign) - sign);
    return (static_cast<std::int64_t>(scale(magnitude)) ^ sign) - sign;
}
constexpr std::int64_t full_high = std::int64_t{speaker_level} << level_shift;

struct speaker_render {
    speaker_render(const sample_sink& sink, std::uint64_t samples, std::uint32_t clock, std::int16_t* buffer)
        : put(sink), limit(samples), limit_units(samples * clock), units_per_sample(clock),
          // 2^40 / units, so that a sample's mean takes no division.
          per_unit(((std::uint64_t{1} << 40) + clock / 2) / clock), piece(buffer), sample_end(clock) {}
    const sample_sink& put;
    std::uint64_t limit;
    std::uint64_t limit_units;      // where the last sample ends
    std::uint64_t units_per_sample;
    std::uint64_t per_unit;
    std::int16_t* piece;
    std::size_t used = 0;
    std::uint64_t produced = 0;
    std::uint64_t at = 0;           // units from the first write
    std::uint64_t sample_end;       // units
    std::int64_t sum = 0;           // level (sixteenths) x units of the sample being filled
    std::int64_t last_in = -speaker_level;  // the speaker rests low before the song
    std::int64_t out = 0;           // 16.16
    bool failed = false;

    // The mean of a sample's sum, in whole levels: in sixteenths, then whole,
    // both rounded half away from 0.
    std::int64_t mean_of(std::int64_t sample_sum) const {
        return round_away(sample_sum, [this](std::uint64_t magnitude) {
            const std::uint64_t sixteenths = (magnitude * per_unit + (std::uint64_t{1} << 39)) >> 40;
            return (sixteenths + (1 << (level_shift - 1))) >> level_shift;
        });
    }

    // One sample of mean `mean` through the high-pass, whose output and last
    // input are `filtered` and `previous`: the sample as written.
    static std::int16_t high_pass(std::int64_t mean, std::int64_t& filtered, std::int64_t& previous) {
        filtered = (mean - previous) * 65536 + (filtered * dc_block_pole) / 65536;
        previous = mean;
        std::int64_t value = round_away(filtered, [](std::uint64_t magnitude) { return (magnitude + 32768) / 65536; });
        if (value > 32767) value = 32767;
        if (value < -32768) value = -32768;
        return static_cast<std::int16_t>(value);
    }

    // Closes the sample being filled, whose mean level is `mean`.
    bool close_sample(std::int64_t mean) {
        piece[used++] = high_pass(mean, out, last_in);
        sum = 0;
        ++produced;
        at = sample_end;
        sample_end += units_per_sample;
        if (used == render_piece_samples) {
            failed = !put(piece, used);
            used = 0;
        }
        return !failed && produced < limit;
    }

    // Holds `level` (sixteenths) up to `to` units; false once the render is over.
    bool hold_to(std::uint64_t to, std::int64_t level) {
        if (to >= sample_end) {
            sum += level * static_cast<std::int64_t>(sample_end - at);
            if (!close_sample(mean_of(sum))) return false;
            if (to >= sample_end && !hold_whole(to, level)) return false;
        }
        sum += level * static_cast<std::int64_t>(to - at);
        at = to;
        return true;
    }

    // The whole samples up to `to` at the one level, the next sample's start
    // not after `to`: the same mean each, through the high-pass a piece at a time.
    bool hold_whole(std::uint64_t to, std::int64_t level) {
        const std::int64_t mean = mean_of(level * static_cast<std::int64_t>(units_per_sample));
        std::uint64_t count = (to - sample_end) / units_per_sample + 1;
        if (count > limit - produced) count = limit - produced;
        while (count != 0) {
            const std::size_t room = render_piece_samples - used;
            const std::size_t take = count < room ? static_cast<std::size_t>(count) : room;
            // Kept here while the piece fills, so that they stay in registers.
            std::int64_t filtered = out;
            std::int64_t previous = last_in;
            for (std::size_t i = 0; i < take; ++i) piece[used + i] = high_pass(mean, filtered, previous);
            out = filtered;
            last_in = previous;
            used += take;
            produced += take;
            sample_end += take * units_per_sample;
            at = sample_end - units_per_sample;
            count -= take;
            if (used == render_piece_samples) {
                failed = !put(piece, used);
                used = 0;
                if (failed) return false;
            }
        }
        return produced < limit;
    }

    // Ends the render after `samples` samples, fewer than it was to make.
    void end_at(std::uint64_t samples) {
        limit = samples;
        limit_units = samples * units_per_sample;
    }

    bool flush() {
        if (used != 0 && !failed) failed = !put(piece, used);
        used = 0;
        return !failed;
    }
};

// The longest gap from channel 1's write to channel 0's next that is still a
// tick's, with the ULA's waits: past it the player paused there.
constexpr std::uint64_t longest_tick_gap = player_first_write_after + 12;

// 2^32 / n for the spans of a tick, so that a tick's mean takes no division.
struct reciprocals {
    std::uint64_t of[256];
    constexpr reciprocals() : of() {
        for (std::uint64_t n = 1; n < 256; ++n) of[n] = (std::uint64_t{1} << 32) / n;
    }
};
constexpr reciprocals reciprocal_table{};

// The mean level, in sixteenths, of a span of `span` T-states of which `high` are high.
inline std::int64_t mean_level(std::int64_t high, std::int64_t span) {
    const std::int64_t twice = (2 * high - span) * full_high;
    if (span < 256) {
        const std::uint64_t scale = reciprocal_table.of[span];
        return round_away(twice, [scale](std::uint64_t magnitude) { return (magnitude * scale) >> 32; });
    }
    return twice / span;
}

// The speaker's level averaged over each tick: the sound a one-bit channel
// pair makes, free of the 31/28 T-state alternation's aliases. A pause at a
// row's start or a hit's end holds the last level as it is.
struct tick_average {
    speaker_render& render;
    std::uint64_t origin = 0;
    bool started = false;
    std::uint64_t write0 = 0, write1 = 0;  // T-states from the first write
    bool high0 = false, high1 = false;
    // The level held since the render's last hold, and to where: equal
    // levels one after the other are held at once.
    std::int64_t pending_level = -full_high;
    std::uint64_t pending_end = 0;

    std::uint64_t units(std::uint64_t t_state) const { return t_state * preview_sample_rate; }

    bool hold(std::uint64_t end_units, std::int64_t level) {
        if (level != pending_level) {
            if (!render.hold_to(pending_end, pending_level)) return false;
            pending_level = level;
        }
        pending_end = end_units;
        // Past the last sample the render is over, however long the level holds.
        if (pending_end >= render.limit_units) return render.hold_to(pending_end, pending_level);
        return true;
    }

    bool flush() { return render.hold_to(pending_end, pending_level); }

    // Closes the tick that began at write0, now that the next one begins at `next`.
    bool close_tick(std::uint64_t next) {
        std::uint64_t end = next;
        if (next - write1 > longest_tick_gap) end = write1 + player_first_write_after;
        const auto span = static_cast<std::int64_t>(end - write0);
        const std::int64_t high = (high0 ? static_cast<std::int64_t>(write1 - write0) : 0) +
                                  (high1 ? static_cast<std::int64_t>(end - write1) : 0);
        const std::int64_t level = high == 0 ? -full_high : high == span ? full_high : mean_level(high, span);
        if (!hold(units(end), level)) return false;
        if (end == next) return true;
        return hold(units(next), high1 ? full_high : -full_high);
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

    // The tick after the last in a run of the same levels, the two channels'
    // differing: the last closes at once, its gap being a tick's.
    bool next_tick(std::uint64_t w0, std::uint64_t w1, bool, bool) {
        const std::uint64_t end = w0 - origin;
        const auto span = static_cast<std::int64_t>(end - write0);
        const auto high = static_cast<std::int64_t>(high0 ? write1 - write0 : end - write1);
        // Such ticks' levels change most of the time, and holding an equal
        // one in two goes gives the same sums: no test for it.
        if (!render.hold_to(pending_end, pending_level)) return false;
        pending_level = mean_level(high, span);
        pending_end = units(end);
        if (pending_end >= render.limit_units && !render.hold_to(pending_end, pending_level)) return false;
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
        return hold(units(write0), h ? full_high : -full_high);
    }

    // `count` ticks of 59 T-states from `w0`, all at one level: held at once.
    bool regular(std::uint64_t w0, std::uint64_t count, bool h0, bool h1) {
        if (!tick(w0, w0 + player_second_write_after, h0, h1)) return false;
        if (count == 1) return true;
        const std::uint64_t last = write0 + (count - 1) * t_states_per_tick;
        const std::int64_t high = (h0 ? player_second_write_after : 0) + (h1 ? player_first_write_after : 0);
        const std::int64_t level = !h0 && !h1 ? -full_high : h0 && h1 ? full_high
                                                                       : mean_level(high, t_states_per_tick);
        if (!hold(units(last), level)) return false;
        write0 = last;
        write1 = last + player_second_write_after;
        return true;
    }
};

// Renders up to `samples` samples and no further than `max_samples`: when
// `samples` is 0, as many as the song lasts, known once it is walked.
machine_render render_up_to(const machine_request& request, std::uint64_t samples, std::uint64_t max_samples,
                            const sample_sink& put) {
    machine_render result;
    if (max_samples == 0) return result;
    std::int16_t piece[render_piece_samples];  // left uninitialised: each sample is written before it is handed on
    speaker_render render(put, max_samples, request.machine.clock_hz, piece);
    machine_walking::machine_walk walk(request);
    tick_average ticks{render};
    const bool more = machine_walking::walk_ticks(walk, ticks);
    result.timing = walk.timing;
    result.timing.whole = more;
    if (more) {
        if (samples == 0) samples = machine_samples(request.machine, walk.timing);
        if (samples < render.limit) render.end_at(samples);
    }
    // The song ends where its next write would fall; the last level stays to the last sample's end.
    if (more && render.produced < render.limit && ticks.close_tick(walk.timing.end) && ticks.flush()) {
        while (render.hold_to(render.sample_end, ticks.high1 ? full_high : -full_high)) {
        }
    }
    render.flush();
    result.ok = !render.failed;
    result.samples = render.produced;
    return result;
}

}  // namespace

bool render_machine_song(const machine_request& request, std::uint64_t samples, const sample_sink& put) {
    return render_up_to(request, samples, samples, put).ok;
}

machine_render render_and_time_machine_song(const machine_request& request, std::uint64_t max_samples,
                                            const sample_sink& put) {
    return render_up_to(request, 0, max_samples, put);
}
