// The band-limited step synthesis under the speaker's render: levels held
// and changed in, 16-bit samples at 44100 Hz out, each change a step of the
// kernel (preview/step_kernel.h) and then the speaker's high-pass. Internal
// to the speaker's render (preview/speaker_render.cpp); the samples from the
// steps are preview/sample_maker.h's.
#pragma once

#include "convert/hot_path.h"
#include "preview/engine_model.h"
#include "preview/hand_over.h"
#include "preview/sample_maker.h"
#include "preview/speaker_render.h"
#include "preview/step_kernel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace step_synthesis {

// The speaker's level, band-limited: each change of level is a band-limited
// step (preview/step_kernel.h) put into the samples about it as differences,
// whose running sum is the level; the first-order high-pass, in 16.16 fixed
// point so that every build gives the same bytes, takes those differences
// as its input's changes, so that the sum itself is never needed. Time is
// counted in units of 1 / (44100 x clock) s, so that a T-state is 44100
// units and a sample `clock` of them. Levels are counted in sixteenths: a
// tick's mean level keeps its fraction.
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

constexpr std::int64_t whole_high = speaker_level;

// Samples are counted inside the render from step_half_width before the
// first, so that a step at the song's start has samples for its rise.
constexpr std::uint64_t lead = step_half_width;
// The differences kept: samples from the next to make to the furthest a step
// has reached, moved back to the start when they near the end.
constexpr std::size_t pending_room = 8192;
constexpr std::size_t pending_size = pending_room + step_taps_padded + 1;
// Samples made at once, at least, once no step can reach them.
constexpr std::uint64_t made_together = 256;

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

// A tick's mean level left to the render: a value past full_high that names
// the tick's span and its high T-states, both below 256.
constexpr std::int64_t tick_level_base = full_high + 1;
inline std::int64_t tick_level(std::int64_t high, std::int64_t span) { return tick_level_base + (span << 8 | high); }

// `level` in sixteenths as whole levels, rounded half away from 0: a half
// below 0 is one less than a half, so that the shift, which rounds down,
// takes it away from 0 too.
inline std::int64_t whole_of(std::int64_t sixteenths) {
    const std::int64_t half = (std::int64_t{1} << (level_shift - 1)) - (sixteenths < 0 ? 1 : 0);
    return (sixteenths + half) >> level_shift;
}

// The whole levels of the ticks' means the walk leaves to the render, for
// the spans the player's ticks have (59 T-states and their waits), worked
// out once: the render asks one for nearly every level it holds.
struct tick_whole_levels {
    static constexpr std::int64_t first_span = t_states_per_tick;
    static constexpr std::int64_t spans = 32;
    static constexpr std::int64_t highs = 128;
    std::int32_t of[spans * highs];
    tick_whole_levels() : of() {
        for (std::int64_t span = 0; span < spans; ++span) {
            for (std::int64_t high = 0; high < highs; ++high) {
                of[span * highs + high] = static_cast<std::int32_t>(whole_of(mean_level(high, first_span + span)));
            }
        }
    }
    // The whole level of a level or a tick's mean level (sixteenths).
    std::int64_t whole_level(std::int64_t sixteenths) const {
        if (sixteenths < tick_level_base) return whole_of(sixteenths);
        const std::int64_t tick = sixteenths - tick_level_base;
        const auto span = static_cast<std::uint64_t>((tick >> 8) - first_span);
        const auto high = static_cast<std::uint64_t>(tick & 0xFF);
        if (span < spans && high < highs) return of[span * highs + high];
        return whole_of(mean_level(tick & 0xFF, tick >> 8));
    }
};
const tick_whole_levels& tick_wholes();

// A level (sixteenths) held for some T-states on from the last, in 32 bits,
// since the walk hands on millions: the level in the low level_bits, two's
// complement, the T-states above them, at most longest_held.
struct held_level {
    std::uint32_t packed;
};
constexpr int level_bits = 19;
static_assert(tick_level_base + 0xFFFF < (std::int64_t{1} << (level_bits - 1)), "a level fits its bits");
constexpr std::uint64_t longest_held = (std::uint64_t{1} << (32 - level_bits)) - 1;
inline held_level held_for(std::uint64_t t_states, std::int64_t sixteenths) {
    const std::uint32_t level = static_cast<std::uint32_t>(sixteenths) & ((std::uint32_t{1} << level_bits) - 1);
    return {static_cast<std::uint32_t>(t_states) << level_bits | level};
}
inline std::uint64_t t_states_of(held_level held) { return held.packed >> level_bits; }
inline std::int64_t sixteenths_of(held_level held) {
    return static_cast<std::int32_t>(held.packed << (32 - level_bits)) >> (32 - level_bits);
}

// Kept to cache lines of its own (it may run on a thread of its own).
struct alignas(cache_line) speaker_render {
    speaker_render(const sample_sink& sink, std::uint64_t samples, std::uint32_t clock, std::int16_t* buffer,
                   const speaker_spec& speaker)
        : kind(speaker.kind), units_per_sample(clock), twice(2 * std::uint64_t{clock}),
          per_phase((std::uint64_t{step_phases} << 32) / twice), place{0, lead - 1, clock, -whole_high, 0},
          pending(pending_size), maker{sink, pole_of(speaker.kind), buffer} {
        end_at(samples);
    }
    static std::int64_t pole_of(speaker_kind kind) {
        return kind == speaker_kind::tv ? tv_bass_pole : kind == speaker_kind::raw ? dc_coupled_pole : dc_block_pole;
    }
    speaker_kind kind;
    const step_kernel* kernel = nullptr;  // made by ready(), on the thread that renders
    const tick_whole_levels* tick_levels = nullptr;  // and these
    std::uint64_t limit = 0;        // samples to make
    std::uint64_t limit_units = 0;  // once the level is known up to here, every sample is made
    std::uint64_t units_per_sample;
    std::uint64_t produced = 0;     // samples whose differences are finished
    std::uint64_t twice;            // two samples' units
    std::uint64_t per_phase;        // 2^32 step_phases / twice, for a phase with no division
    // What each level held moves on, kept apart so that a run of holds
    // keeps it in registers (hold_each).
    struct step_place {
        std::uint64_t at;           // units from the first write: the level is known up to here
        // Where `at` lies in samples whose centres are whole, counted from
        // `lead` before the first: at_sample + at_left / twice, that is
        // (2 at - clock) / (2 clock) + lead.
        std::uint64_t at_sample;
        std::uint64_t at_left;
        std::int64_t level;         // in whole levels; the speaker rests low before the song
        std::uint64_t reached;      // the furthest sample (as `next` counts) a step has reached
    };
    step_place place;
    // The differences of the samples from `base` on (counted from `lead`
    // before the first), up to place.reached; the next sample to make is `next`.
    std::vector<std::int32_t> pending;
    std::uint64_t base = 0;
    std::uint64_t next = 0;
    bool failed = false;
    // The samples from the differences finished, where there are threads
    // on a thread of their own, the coupling's one sample after another
    // there while the steps go on here.
    sample_maker maker;
    static constexpr std::size_t handed_differences = 4096;
    hand_over<std::int32_t, handed_differences> made;

    // Makes the samples before `end` (counted from `lead` before the first);
    // false once the render is over.
    bool make_to(std::uint64_t end) {
        while (next < end) {
            if (next >= place.reached) return hold_whole(end);
            std::int32_t* differences = pending.data() + (next - base);
            if (next < lead) {
                // Before the first sample: carried into it, not made, so
                // that the first sample's difference is its input's whole
                // change since the song's start, as the coupling takes it.
                pending[static_cast<std::size_t>(lead - base)] += *differences;
                *differences = 0;
                ++next;
                if (place.reached <= lead) place.reached = lead + 1;
                continue;
            }
            // As many as the steps reach and the render has left.
            std::uint64_t count = (end < place.reached ? end : place.reached) - next;
            if (count > limit - produced) count = limit - produced;
            const auto take = static_cast<std::size_t>(count);
            if (!hand_on(differences, take)) return false;
            std::fill(differences, differences + take, 0);
            next += take;
            produced += take;
            if (produced == limit) return false;
        }
        return true;
    }

    // Makes the speaker's step, before the first level: where there are
    // threads, on the render's own while the walk starts. With `beside`,
    // the samples' making goes on a thread of its own.
    void ready(bool beside) {
        kernel = kind == speaker_kind::tv ? &tv_speaker_step() : &band_limited_step();
        tick_levels = &tick_wholes();
        if (beside) {
            made.start([] {}, [this](const std::int32_t* differences, std::size_t count) {
                return maker.take(differences, count);
            });
        }
    }

    // The high-pass's output (16.16) as a sample: rounded to the nearest, clipped.
    static std::int16_t sample_of(std::int64_t out) { return clipped(rounded(out)); }

    // `count` differences finished (none: that many of 0) on to the
    // samples' making; false once it has failed.
    bool hand_on(const std::int32_t* differences, std::size_t count) {
        if (!made.running()) {
            failed = !maker.take(differences, count);
            return !failed;
        }
        while (count != 0) {
            const std::size_t room = handed_differences - made.count;
            const std::size_t part = count < room ? count : room;
            std::int32_t* into = made.open + made.count;
            if (differences == nullptr) {
                std::fill(into, into + part, 0);
            } else {
                std::copy(differences, differences + part, into);
                differences += part;
            }
            made.count += part;
            count -= part;
            if (made.count == handed_differences && !made.publish()) {
                failed = true;
                return false;
            }
        }
        return true;
    }

    // The samples before `end`, where no step reaches: the level, held, a
    // piece at a time through the high-pass.
    bool hold_whole(std::uint64_t end) {
        if (next < lead) next = end < lead ? end : lead;
        std::uint64_t count = end - next;
        if (count > limit - produced) count = limit - produced;
        next += count;
        if (!hand_on(nullptr, static_cast<std::size_t>(count))) return false;
        produced += count;
        if (next > base + pending_room) base = next;
        return produced < limit;
    }

    // A step of `size` whole levels at `p.at`: its differences into the
    // samples about it, at the nearest of the kernel's phases.
    XM2TARV_HOT_STEP void step(step_place& p, std::int64_t size) {
        std::uint64_t sample = p.at_sample;
        std::uint64_t phase = (p.at_left * per_phase + (std::uint64_t{1} << 31)) >> 32;
        if (phase >= step_phases) {
            ++sample;
            phase = 0;
        }
        const std::uint64_t first = sample - (step_half_width - 1);
        if (first + step_taps_padded > base + pending_size) {
            // Move the pending differences to the front; the made ones are 0 already.
            const std::size_t from = static_cast<std::size_t>(next - base);
            const std::size_t keep = static_cast<std::size_t>(p.reached > next ? p.reached - next : 0);
            for (std::size_t i = 0; i < keep; ++i) {
                pending[i] = pending[from + i];
                pending[from + i] = 0;
            }
            base = next;
        }
        std::int32_t* into = pending.data() + (first - base);
        const std::int16_t* taps = kernel->taps[phase];
        const auto by = static_cast<std::int16_t>(size);
        for (int k = 0; k < step_taps_padded; ++k) into[k] += by * taps[k];
        if (first + step_taps > p.reached) p.reached = first + step_taps;
    }

    // Moves `p.at` on to `to` units, and its place in samples with it.
    XM2TARV_HOT_STEP void move_to(step_place& p, std::uint64_t to) const {
        p.at_left += 2 * (to - p.at);
        p.at = to;
        if (p.at_left < twice) return;
        if (p.at_left < 4 * twice) {
            do {
                p.at_left -= twice;
                ++p.at_sample;
            } while (p.at_left >= twice);
            return;
        }
        p.at_sample += p.at_left / twice;
        p.at_left %= twice;
    }

    // Holds `new_level` (whole levels) up to `to` units from `p`, which
    // moves on; false once the render is over.
    XM2TARV_HOT_STEP bool hold_to(step_place& p, std::uint64_t to, std::int64_t new_level) {
        if (new_level != p.level) {
            step(p, new_level - p.level);
            p.level = new_level;
        }
        move_to(p, to);
        // Samples no step from `at` on can reach are done: made a few at a
        // time, since a tick at a time would cost more than they do.
        if (p.at_sample < next + step_half_width + made_together) return true;
        place = p;
        const bool more = make_done();
        p.reached = place.reached;
        return more;
    }

    // Each of `count` levels held in turn, as hold_to; false once the render is over.
    XM2TARV_SELDOM_STEP bool hold_each(const held_level* holds, std::size_t count) {
        step_place p = place;
        const tick_whole_levels& wholes = *tick_levels;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t to = p.at + t_states_of(holds[i]) * preview_sample_rate;
            if (!hold_to(p, to, wholes.whole_level(sixteenths_of(holds[i])))) {
                place = p;
                return false;
            }
        }
        place = p;
        return true;
    }

    // Makes the samples no step from `place.at` on can reach.
    XM2TARV_SELDOM_STEP bool make_done() {
        const std::uint64_t end = place.at_sample - step_half_width;
        return make_to(end < lead + limit ? end : lead + limit);
    }

    // The last level (sixteenths) held to the last sample.
    bool finish(std::int64_t sixteenths) {
        const std::int64_t last_level = whole_of(sixteenths);
        if (last_level != place.level) {
            step(place, last_level - place.level);
            place.level = last_level;
        }
        return make_to(lead + limit);
    }

    // Ends the render after `samples` samples, fewer than it was to make.
    void end_at(std::uint64_t samples) {
        limit = samples;
        limit_units = (samples + 2 * step_half_width + 2) * units_per_sample;
    }

    // Every sample made on into the sink, the samples' thread ended; false
    // when the sink has failed.
    bool flush() {
        if (made.running() && made.stop()) failed = true;
        if (!maker.flush()) failed = true;
        return !failed;
    }
};

}  // namespace step_synthesis
