// The levels the walk of the player's writes holds, handed to the speaker's
// render a few thousand at a time, so that the render takes them in a loop
// of its own with its state at hand and, where there are threads, on a
// thread of its own while the walk goes on. The render takes the same levels
// in the same order, so its samples are the same; it only answers later: the
// walk learns that the render is over at a hand-over, and stops there.
// Internal to the speaker's render (preview/speaker_render.cpp).
#pragma once

#include "convert/hot_path.h"
#include "preview/hand_over.h"
#include "preview/step_synthesis.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace step_synthesis {

// The walk's levels, on their way to the render.
struct alignas(cache_line) held_levels {
    static constexpr std::size_t room = 8192;  // levels in a hand-over
    // Into `into`, on a thread of its own when `own_thread` asks for one and there are threads.
    held_levels(speaker_render& into, bool own_thread) : render(into) {
        if (!own_thread || !handed.start([this] { render.ready(true); },
                                         [this](const held_level* levels, std::size_t length) {
                                             return render.hold_each(levels, length);
                                         })) {
            render.ready(own_thread);
        }
    }
    held_levels(const held_levels&) = delete;
    held_levels& operator=(const held_levels&) = delete;

    // `sixteenths` held up to `to` T-states from the first write; false
    // once the render is known to be over.
    XM2TARV_HOT_STEP bool hold_to(std::uint64_t to, std::int64_t sixteenths) {
        const std::uint64_t t_states = to - last_to;
        last_to = to;
        if (t_states > longest_held) return hold_long(t_states, sixteenths);
        handed.open[handed.count] = held_for(t_states, sixteenths);
        return ++handed.count != room || hand_on();
    }
    // `n` levels already packed, in turn, the last of them held up to `to`
    // T-states from the first write; false once the render is known to be over.
    bool hold_packed(const held_level* levels, std::size_t n, std::uint64_t to) {
        while (n != 0) {
            const std::size_t part = n < room - handed.count ? n : room - handed.count;
            std::copy(levels, levels + part, handed.open + handed.count);
            handed.count += part;
            levels += part;
            n -= part;
            if (handed.count == room && !hand_on()) return false;
        }
        last_to = to;
        return true;
    }
    // The same for a level past the render's last sample, and every level
    // on to the render, here, for its answer: the few levels left go on
    // this thread.
    bool hold_last(std::uint64_t to, std::int64_t sixteenths) {
        stop_beside();
        return hold_to(to, sixteenths) && take_here();
    }
    // Every level held so far on to the render; false once it is known to be over.
    bool hand_on() {
        return handed.running() ? handed.publish() : take_here();
    }
    // Ends the walk: every level held taken, and the render this thread's
    // from here. False when the render is over.
    bool end_walk() {
        stop_beside();
        return take_here();
    }
    // Once a level is held up to here (T-states), the render has made every sample.
    std::uint64_t limit_t_states() const { return limit; }
    // Ends the render after `samples` samples, fewer than it was to make; only once the walk has ended.
    void end_at(std::uint64_t samples) {
        render.end_at(samples);
        limit = limit_of(render);
    }

private:
    speaker_render& render;
    std::uint64_t last_to = 0;  // T-states: where the last level held ends
    std::uint64_t limit = limit_of(render);
    static std::uint64_t limit_of(const speaker_render& render) {
        return (render.limit_units + preview_sample_rate - 1) / preview_sample_rate;
    }
    hand_over<held_level, room> handed;  // on this thread too, its open hand-over the one filled
    bool over = false;  // the render's, once on this thread

    // A hold longer than a level's room for T-states: in several, the same
    // level each time, which the render takes as one.
    XM2TARV_SELDOM_STEP bool hold_long(std::uint64_t t_states, std::int64_t sixteenths) {
        while (t_states != 0) {
            const std::uint64_t part = t_states < longest_held ? t_states : longest_held;
            handed.open[handed.count] = held_for(part, sixteenths);
            t_states -= part;
            if (++handed.count == room && !hand_on()) return false;
        }
        return true;
    }
    bool take_here() {
        const std::size_t length = handed.count;
        handed.count = 0;
        if (!over) over = !render.hold_each(handed.open, length);
        return !over;
    }
    // The render's thread ended once it has taken every level handed on.
    void stop_beside() {
        if (handed.running()) over = handed.stop();
    }
};

}  // namespace step_synthesis
