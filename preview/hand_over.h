// Items handed from one thread to a taker a few thousand at a time, where
// there are threads on a thread of its own beside the giver, so that the
// taker goes through them in a loop of its own with its state at hand. The
// taker takes the same items in the same order either way; it only answers
// later: the giver learns that the taker is over at a hand-over. The
// speaker's render has two: the walk's levels to the steps' render
// (preview/held_levels.h), and the differences the steps have finished to
// the samples' making (preview/sample_maker.h). Internal to the preview.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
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

// `rooms` hand-overs of `room` items each, filled in turn by the giver
// while the taker's thread takes those filled. Kept to cache lines of its
// own: the two threads would otherwise fight over the lines they share.
template <typename Item, std::size_t room, std::size_t rooms = 8>
struct alignas(cache_line) hand_over {
    // Once that far ahead, the giver waits until the taker is this near, so
    // that the threads wake each other once in a few hand-overs.
    static constexpr std::size_t near = rooms / 2;

    hand_over() { open = slots.data(); }
    ~hand_over() { stop(); }
    hand_over(const hand_over&) = delete;
    hand_over& operator=(const hand_over&) = delete;

    // The taker's thread started, `first` run on it and then `take(items,
    // count)` for each hand-over, false once the taker is over. Where there
    // are no threads, or the system will not start one (std::thread's only
    // way to say so is to throw), false: the giver then takes each
    // hand-over itself.
    template <typename First, typename Take>
    bool start(First first, Take take) {
        if (XM2TARV_RENDER_THREAD == 0) return false;
        try {
            taker = std::thread([this, first, take] {
                first();
                take_handed(take);
            });
        } catch (const std::system_error&) {
            return false;
        }
        beside = true;
        return true;
    }
    bool running() const { return beside; }

    // The hand-over being filled, and how many it holds.
    Item* open = nullptr;
    std::size_t count = 0;

    // The open hand-over to the taker, and the next to fill once the taker
    // has taken it; false once the taker is known to be over.
    bool publish() {
        std::unique_lock<std::mutex> held(lock);
        lengths[filled % rooms] = count;
        ++filled;
        changed.notify_all();
        if (filled - taken == rooms) changed.wait(held, [this] { return filled - taken <= near; });
        open = slots.data() + (filled % rooms) * room;
        count = 0;
        return !over.load(std::memory_order_relaxed);
    }

    // The taker's thread ended once it has taken every item handed on,
    // those in the open hand-over too; whether the taker is over.
    bool stop() {
        if (!beside) return false;
        publish();
        {
            const std::lock_guard<std::mutex> hold(lock);
            closed = true;
        }
        changed.notify_all();
        taker.join();
        beside = false;
        open = slots.data();
        count = 0;
        return over.load(std::memory_order_relaxed);
    }

private:
    std::vector<Item> slots = std::vector<Item>(room * rooms);
    bool beside = false;
    // Between the threads: the hand-overs filled and taken, counted from the start.
    alignas(cache_line) std::size_t lengths[rooms] = {};
    std::size_t filled = 0, taken = 0;
    bool closed = false;
    std::mutex lock;
    std::condition_variable changed;
    std::atomic<bool> over{false};
    std::thread taker;

    // The taker's thread: each hand-over in turn, until the giver stops.
    template <typename Take>
    void take_handed(const Take& take) {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            changed.wait(held, [this] { return taken < filled || closed; });
            if (taken == filled) return;
            const Item* first = slots.data() + (taken % rooms) * room;
            const std::size_t length = lengths[taken % rooms];
            held.unlock();
            if (!over.load(std::memory_order_relaxed) && !take(first, length)) {
                over.store(true, std::memory_order_relaxed);
            }
            held.lock();
            ++taken;
            if (filled - taken == near) changed.notify_all();
        }
    }
};

}  // namespace step_synthesis
