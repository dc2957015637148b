// The levels the walk of the player's writes holds, handed to the speaker's
// render a few thousand at a time, so that the render takes them in a loop
// of its own with its state at hand and, where there are threads, on a
// thread of its own while the walk goes on. The render takes the same levels
// in the same order, so its samples are the same; it only answers later: the
// walk learns that the render is over at a hand-over, and stops there.
// Internal to the speaker's render (preview/speaker_render.cpp).
#pragma once

#include "convert/hot_path.h"
#include "preview/step_synthesis.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// Whether the render runs beside the walk: everywhere but the page's build
// for browsers without shared memory, which has no threads.
#ifndef XM2TARV_RENDER_THREAD
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define XM2TARV_RENDER_THREAD 0
#else
#define XM2TARV_RENDER_THREAD 1
#endif
#endif

namespace step_synthesis {

// The most that two threads' data on one cache line may be apart (bytes).
constexpr std::size_t cache_line = 64;

// Kept to cache lines of its own, and the render's state to others: the two
// threads would otherwise fight over the lines they share.
struct alignas(cache_line) held_levels {
    static constexpr std::size_t room = 8192;  // levels in a hand-over
    static constexpr std::size_t rooms = 8;    // hand-overs the walk may be ahead by
    // Once that far ahead, the walk waits until the render is this near, so
    // that the threads wake each other once in a few hand-overs.
    static constexpr std::size_t near = rooms / 2;
    // Into `into`, on a thread of its own when `own_thread` asks for one and there are threads.
    held_levels(speaker_render& into, bool own_thread) : render(into), open(slots.data()) {
        beside = beside && own_thread;
        if (beside) start_beside();
        if (!beside) render.ready();
    }
    ~held_levels() { stop_beside(); }
    held_levels(const held_levels&) = delete;
    held_levels& operator=(const held_levels&) = delete;

    // `sixteenths` held up to `to` T-states from the first write; false
    // once the render is known to be over.
    XM2TARV_HOT_STEP bool hold_to(std::uint64_t to, std::int64_t sixteenths) {
        const std::uint64_t t_states = to - last_to;
        last_to = to;
        if (t_states > longest_held) return hold_long(t_states, sixteenths);
        open[count] = held_for(t_states, sixteenths);
        return ++count != room || hand_on();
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
        if (!beside) return take_here();
        publish();
        return !over_beside.load(std::memory_order_relaxed);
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
    std::vector<held_level> slots = std::vector<held_level>(room * rooms);
    held_level* open;  // the hand-over being filled
    std::size_t count = 0;
    bool over = false;  // the render's, once on this thread
    bool beside = XM2TARV_RENDER_THREAD != 0;
    // Between the threads: the hand-overs filled and taken, counted from the start.
    alignas(cache_line) std::size_t lengths[rooms] = {};
    std::size_t filled = 0, taken = 0;
    bool closed = false;
    std::mutex lock;
    std::condition_variable changed;
    std::atomic<bool> over_beside{false};
    std::thread renderer;

    // The render's thread started, or, where the system will not start
    // one (std::thread's only way to say so is to throw), none: the render
    // then runs on this thread, with the same samples.
    void start_beside() {
        try {
            renderer = std::thread([this] {
                render.ready();
                take_handed();
            });
        } catch (const std::system_error&) {
            beside = false;
        }
    }
    // A hold longer than a level's room for T-states: in several, the same
    // level each time, which the render takes as one.
    XM2TARV_SELDOM_STEP bool hold_long(std::uint64_t t_states, std::int64_t sixteenths) {
        while (t_states != 0) {
            const std::uint64_t part = t_states < longest_held ? t_states : longest_held;
            open[count] = held_for(part, sixteenths);
            t_states -= part;
            if (++count == room && !hand_on()) return false;
        }
        return true;
    }
    bool take_here() {
        const std::size_t length = count;
        count = 0;
        if (!over) over = !render.hold_each(open, length);
        return !over;
    }
    // The render's thread ended once it has taken every level handed on.
    void stop_beside() {
        if (!beside) return;
        publish();
        {
            const std::lock_guard<std::mutex> held(lock);
            closed = true;
        }
        changed.notify_all();
        renderer.join();
        beside = false;
        over = over_beside.load(std::memory_order_relaxed);
        open = slots.data();
        count = 0;
    }
    // The hand-over filled to the render, and the next to fill once the render has taken it.
    void publish() {
        std::unique_lock<std::mutex> held(lock);
        lengths[filled % rooms] = count;
        ++filled;
        changed.notify_all();
        if (filled - taken == rooms) changed.wait(held, [this] { return filled - taken <= near; });
        open = slots.data() + (filled % rooms) * room;
        count = 0;
    }
    // The render's thread: each hand-over in turn, until the walk ends.
    void take_handed() {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            changed.wait(held, [this] { return taken < filled || closed; });
            if (taken == filled) return;
            const held_level* first = slots.data() + (taken % rooms) * room;
            const std::size_t length = lengths[taken % rooms];
            held.unlock();
            if (!over_beside.load(std::memory_order_relaxed) && !render.hold_each(first, length)) {
                over_beside.store(true, std::memory_order_relaxed);
            }
            held.lock();
            ++taken;
            if (filled - taken == near) changed.notify_all();
        }
    }
};

}  // namespace step_synthesis
