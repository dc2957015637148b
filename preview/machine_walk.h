// The walk of the player's writes on a machine: where each of the player's
// writes to the beeper falls, T-state for T-state, from the song's rows
// (preview/row_walk.h), the player's timing (engine/player_timing.h) and the
// ULA's waits (preview/ula_waits.h). Internal to the preview.
//
// A walk hands its ticks to hooks of the caller's, `Ticks`: times are
// T-states from the player's first instruction, levels true for high, and
// each hook returns false to stop the walk.
//   tick(w0, w1, h0, h1)       a tick whose two writes fell at w0 and w1, at
//                              levels h0 (channel 0) and h1 (channel 1)
//   next_ticks(writes, n, h0, h1)
//                              the next n ticks where the ULA may wait, at
//                              the levels of the tick before them, their
//                              writes in `writes` (tick_writes), each
//                              tick's check where the one before it ended;
//                              a run's ticks after its first come so, a
//                              batch at a time, so that the walk and the
//                              hook each go through them in a loop of their
//                              own
//   regular(w0, n, h0, h1)     n ticks of exactly 59 T-states from w0, none
//                              waiting, all at these levels
//   held(w0, w1, h)            only when Ticks::merges_held_ticks: both
//                              channels have held level h since the last
//                              tick handed on, up to this one, whose writes
//                              fell at w0 and w1; the ticks between are
//                              not handed on one by one
//   static constexpr bool merges_held_ticks
//                              whether the walk may hand on such a run as
//                              its first tick and one held
// Once a hook has returned false, the walk's timing is not the song's.
#pragma once

#include "engine/player_timing.h"
#include "preview/machine_model.h"
#include "preview/row_walk.h"
#include "preview/ula_waits.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace machine_walking {

// Where a tick's two writes fell: channel 0's at `write0` (T-states from
// the player's first instruction), channel 1's `level1_after` later, and the
// next tick's check `next_after` after `write0`, the tick's waits with them.
struct tick_writes {
    std::uint64_t write0;
    std::uint32_t level1_after;
    std::uint32_t next_after;
};
// For each port high byte OUTI may put on the bus: how many OUTIs in a row,
// from one that puts it there, put a byte of the same kind there (as
// port_high_contended has it), OUTI's count going down by one each time.
struct port_kind_runs {
    std::uint8_t alike[256];
    constexpr port_kind_runs() : alike() {
        for (int high = 0; high < 256; ++high) {
            const bool kind = port_high_contended(static_cast<std::uint8_t>(high));
            int count = 1;
            while (count < 256 && port_high_contended(static_cast<std::uint8_t>(high - count)) == kind) ++count;
            alike[high] = static_cast<std::uint8_t>(count < 256 ? count : 255);
        }
    }
};
constexpr port_kind_runs port_kinds{};

// The ticks of a waited run handed on at once, at most.
constexpr std::size_t batch_ticks = 64;

// The port's high byte the key test puts on the bus: every half-row.
constexpr std::uint8_t key_rows = 0x00;

// The walk: its place in the frame, the player's state and what it has timed.
struct machine_walk {
    explicit machine_walk(const machine_request& asked)
        : request(asked), frame(frame_t_states(asked.machine)), contended(asked.machine.contended_from != 0),
          wait_steps(contended ? &waits_of(asked.machine) : nullptr),
          waits(contended ? wait_steps->at.data() : nullptr), steps(contended ? wait_steps->steps.data() : nullptr),
          base_pos(contended ? asked.call_in_frame % frame : 0) {}
    const machine_request& request;
    std::uint32_t frame;
    bool contended;
    const wait_table* wait_steps;  // the ULA's waits and what a tick meets, made once
    const std::uint8_t* waits;     // its wait at each T-state of the frame
    const wait_table::tick_step* steps;  // and what a tick checked at each meets
    // Where in the frame a time falls, counted on from a time whose place is known.
    std::uint64_t base_t = 0;
    std::uint32_t base_pos;
    machine_timing timing;
    std::uint64_t next = 0;        // the next channel 0 write's check
    std::uint64_t last1 = 0;       // where the last channel 1 write's I/O cycle went on, past its waits
    bool started = false;
    bool hit_row = false;
    std::uint64_t tick_in_row = 0;
    std::uint8_t counter = 0;      // OUTI's count at the start of the stretch
    std::uint32_t counted = 0;     // OUTIs since then
    std::vector<std::uint64_t>* row_starts = nullptr;  // when asked: each row's first write
    std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();  // T-states from the first write

    // Where in the frame `t_state` falls; `t_state` is never before base_t.
    std::uint32_t frame_pos(std::uint64_t t_state) const {
        std::uint64_t pos = base_pos + (t_state - base_t);
        if (pos >= frame) pos = t_state - base_t < frame ? pos - frame : pos % frame;
        return static_cast<std::uint32_t>(pos);
    }

    // The wait the ULA adds to an I/O cycle to port #FE whose check falls
    // at `t_state`, the port's high byte `port_high`.
    std::uint32_t wait(std::uint64_t t_state, std::uint8_t port_high) const {
        if (!contended) return 0;
        return port_fe_wait(waits, frame, frame_pos(t_state), port_high_contended(port_high));
    }

    // Moves the known place on to `t_state`.
    void move_base(std::uint64_t t_state) {
        if (!contended) return;
        base_pos = frame_pos(t_state);
        base_t = t_state;
    }

    void start_row(const row_start_path& path) {
        if (!started) {
            // Two key reads before the first write: the start's, then the first row's.
            const player_start& start = request.start;
            const std::uint32_t start_wait = wait(start_key_read_at(start), key_rows);
            const std::uint32_t row_wait = wait(first_row_key_read_at(start, request.windows) + start_wait, key_rows);
            next = first_write_at(start, request.windows, path) + start_wait + row_wait;
            started = true;
        } else {
            const std::uint32_t key_wait = wait(last1 + player_key_read_after, key_rows);
            const std::uint32_t cost = row_start_t_states(path) + row_tests_t_states(request.start);
            next = last1 + player_first_write_after + cost + key_wait;
            timing.paused += cost + key_wait;
        }
        hit_row = path.hit && hit_ends_inside(request.windows);
        counter = hit_row ? hit_stretch_counter() : stretch_counter(request.windows);
        counted = 0;
        tick_in_row = 0;
    }

    // The next `count` ticks at levels `high0` and `high1`, into `ticks`:
    // through waited_ticks where waits may fall, as regular runs where none can.
    template <typename Ticks>
    bool run(bool high0, bool high1, std::uint64_t count, Ticks& ticks) {
        while (count != 0) {
            if (timing.ticks != 0 && next - timing.first_write > limit) {
                timing.whole = false;
                return false;
            }
            if (row_starts != nullptr && tick_in_row == 0) row_starts->push_back(next);
            if (hit_row && tick_in_row == hit_ticks) {
                next += player_hit_end_t_states;
                timing.paused += player_hit_end_t_states;
                counter = stretch_counter(request.windows - player_hit_windows);
                counted = 0;
            }
            // Ticks whose checks all fall where the ULA waits for nothing (on
            // the 48K and the 128K, the border's lines) go at once.
            std::uint64_t n = count;
            // Up to the hit's end, if it falls inside these ticks.
            if (hit_row && tick_in_row < hit_ticks && hit_ticks - tick_in_row < n) n = hit_ticks - tick_in_row;
            if (contended) {
                const std::uint32_t pos = frame_pos(next);
                const std::uint16_t free = wait_steps->step_at(pos).free_ticks;
                if (free < few_free_ticks) {
                    if (!waited_ticks(high0, high1, pos, n, ticks)) return false;
                    count -= n;
                    continue;
                }
                if (free < n) n = free;
            }
            if (timing.ticks == 0) timing.first_write = next;
            if (!ticks.regular(next, n, high0, high1)) return false;
            timing.ticks += n;
            counted += static_cast<std::uint32_t>(n);
            tick_in_row += n;
            next += n * t_states_per_tick;
            last1 = next - player_first_write_after;
            move_base(next - t_states_per_tick);
            count -= n;
        }
        return true;
    }

    // Up to `n` ticks one at a time, the first checked at `pos` in the frame,
    // while the ULA may wait within a few ticks; `n` becomes how many went.
    template <typename Ticks>
    bool waited_ticks(bool high0, bool high1, std::uint32_t pos, std::uint64_t& n, Ticks& ticks) {
        tick_writes batch[batch_ticks];
        waited_run run{high0, high1, Ticks::merges_held_ticks && high0 == high1, n, next, counted, counter - 1u, batch};
        while (run.more && run.done < n) {
            if (wait_steps->in_lines(pos)) {
                pos = inner_ticks(run, pos, ticks);
            } else if (!frame_ticks(run, pos, ticks)) {
                break;
            }
        }
        if (run.batched != 0) hand_batch(run, ticks);
        if (run.more && run.merge && run.done > 1) run.more = ticks.held(run.land0, run.land1, high0);
        if (run.done != 0) last1 = run.write1;
        timing.ticks += run.done;
        counted = run.outis;
        tick_in_row += run.done;
        next = run.check;
        base_t = next;
        base_pos = pos;
        n = run.done;
        return run.more;
    }

    // A run of waited ticks on its way, kept apart from the walk so that it
    // stays in registers while `ticks` writes.
    struct waited_run {
        bool high0, high1;
        bool merge;                // only the run's first and last tick go to `ticks`
        std::uint64_t most;        // ticks at most
        std::uint64_t check;       // the next channel 0 write's check
        std::uint32_t outis;       // OUTIs since the stretch's start
        std::uint32_t first_port;  // the port's high byte at the stretch's first OUTI, as OUTI counts it down
        tick_writes* batch;        // the ticks not yet handed on, after the run's first
        std::size_t batched = 0;
        std::uint64_t write1 = 0;             // where the last tick's channel 1 I/O cycle went on, past its waits
        std::uint64_t land0 = 0, land1 = 0;   // where its levels changed
        std::uint64_t done = 0;
        // The last check the preview's cut lets through: set at the run's first tick, once the first write is known.
        std::uint64_t last_check = std::numeric_limits<std::uint64_t>::max();
        bool more = true;
    };

    // The run's batch on to `ticks`, unless the run merges its ticks.
    template <typename Ticks>
    void hand_batch(waited_run& run, Ticks& ticks) {
        if (!run.merge) {
            const bool taken = ticks.next_ticks(run.batch, run.batched, run.high0, run.high1);
            run.more = run.more && taken;
        }
        run.batched = 0;
    }

    // The run's next tick into `ticks`: channel 1's level changes
    // `level1_after` T-states after the tick's check and the next tick's
    // check falls `next_after` after it, the tick's waits with them
    // (wait_table::level1_after, next_check_after). Channel 0's port high
    // byte is its level, #10 or #00, which the ULA leaves alone: its level
    // changes at the check.
    template <typename Ticks>
    void waited_tick(waited_run& run, std::uint32_t level1_after, std::uint32_t next_after, Ticks& ticks) {
        run.land0 = run.check;
        run.land1 = run.check + level1_after;
        run.check += next_after;
        run.write1 = run.check - player_first_write_after;
        ++run.outis;
        ++run.done;
        if (run.done == 1) {
            if (timing.ticks == 0) timing.first_write = run.land0;
            const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - timing.first_write;
            run.last_check = limit < room ? timing.first_write + limit : std::numeric_limits<std::uint64_t>::max();
            run.more = ticks.tick(run.land0, run.land1, run.high0, run.high1);
        } else if (!run.merge) {
            run.batch[run.batched] = {run.land0, level1_after, next_after};
            if (++run.batched == batch_ticks) hand_batch(run, ticks);
        }
    }

    // Whether the walk stops before the run's next tick, at the preview's
    // cut: its check more than `limit` past the first write.
    bool past_limit(waited_run& run) {
        if (run.check <= run.last_check) return false;
        timing.whole = false;
        run.more = false;
        return true;
    }

    // OUTI puts its count, already taken down, on the port's high byte: the
    // kind of channel 1's port, 1 where the ULA contends the high byte.
    static std::uint32_t port_kind(std::uint8_t port_high) { return port_high_contended(port_high) ? 1 : 0; }
    static std::uint8_t next_port(const waited_run& run) {
        return static_cast<std::uint8_t>(run.first_port - run.outis);
    }

    // The run's ticks from `pos`, in the lines that wait alike, until they
    // end or the run does; the place in the frame where the next falls.
    template <typename Ticks>
    std::uint32_t inner_ticks(waited_run& run, std::uint32_t pos, Ticks& ticks) {
        const wait_table& table = *wait_steps;
        const std::uint32_t inner = pos - table.inner_from;
        std::uint32_t column = inner - table.line_of(inner) * table.line_t_states;
        // The lines hold no end of a frame: the checks there go on as the frame does.
        const std::uint64_t entry = run.check;
        const std::uint64_t last_inner = entry + (table.inner_span - inner) - 1;
        // The run's first tick goes on alone.
        if (run.done == 0 && run.more && run.most != 0) {
            const std::uint32_t tick = table.line_ticks[2 * column + port_kind(next_port(run))];
            waited_tick(run, tick & 0xFF, tick >> 8 & 0xFF, ticks);
            column = tick >> 16;
        }
        while (run.more && run.done < run.most && run.check <= last_inner && !past_limit(run)) {
            column = batch_inner_ticks(run, column, last_inner);
            if (run.batched == batch_ticks) hand_batch(run, ticks);
        }
        return pos + static_cast<std::uint32_t>(run.check - entry);
    }

    // The run's next ticks after its first into its batch, from `column` of
    // a line, as waited_tick takes them, up to the batch's room, the run's
    // end, the lines' end (no check past `last_inner`) or the preview's cut,
    // the walk's state kept in registers meanwhile; the next tick's column.
    std::uint32_t batch_inner_ticks(waited_run& run, std::uint32_t column, std::uint64_t last_inner) const {
        const std::uint32_t* const line_ticks = wait_steps->line_ticks.data();
        const std::uint64_t room = run.most - run.done < batch_ticks - run.batched ? run.most - run.done
                                                                                  : batch_ticks - run.batched;
        const std::uint64_t last = last_inner < run.last_check ? last_inner : run.last_check;
        tick_writes* const into = run.batch + run.batched;
        // Up to the OUTI whose count puts the other kind on the bus.
        const std::uint8_t port = next_port(run);
        const std::uint64_t alike = port_kinds.alike[port] < room ? port_kinds.alike[port] : room;
        const std::uint32_t* const kind_ticks = line_ticks + port_kind(port);
        std::uint64_t check = run.check;
        std::uint64_t k = 0;
        do {
            const std::uint32_t tick = kind_ticks[2 * column];
            const std::uint32_t next_after = tick >> 8 & 0xFF;
            into[k] = {check, tick & 0xFF, next_after};
            check += next_after;
            column = tick >> 16;
            ++k;
        } while (k < alike && check <= last);
        run.land0 = into[k - 1].write0;
        run.land1 = into[k - 1].write0 + into[k - 1].level1_after;
        run.check = check;
        run.write1 = check - player_first_write_after;
        run.outis += static_cast<std::uint32_t>(k);
        run.done += k;
        run.batched += static_cast<std::size_t>(k);
        return column;
    }

    // The run's ticks from `pos` outside those lines, until they reach them,
    // the run ends, or a few ticks free of waits follow (then false).
    template <typename Ticks>
    bool frame_ticks(waited_run& run, std::uint32_t& pos, Ticks& ticks) {
        while (run.more && run.done < run.most && !wait_steps->in_lines(pos)) {
            const wait_table::tick_step& step = steps[pos];
            if (step.free_ticks >= few_free_ticks) return false;
            if (past_limit(run)) return true;
            const std::uint32_t kind = port_kind(next_port(run));
            const std::uint32_t next_after = wait_table::next_check_after(step, kind);
            waited_tick(run, wait_table::level1_after(step, kind), next_after, ticks);
            pos += next_after;
            if (pos >= frame) pos -= frame;
        }
        return true;
    }
};

// Walks the whole song, its ticks into `ticks`; false when `ticks` stopped it.
template <typename Ticks>
bool walk_ticks(machine_walk& walk, Ticks& ticks) {
    const std::uint64_t row_ticks = row_ticks_for(static_cast<std::int32_t>(walk.request.windows));
    const bool whole = row_walk::play_rows(
        walk.request.song_data, row_ticks,
        [&walk](const row_start_path& path) {
            walk.start_row(path);
            return true;
        },
        [&walk, &ticks](const level_run& played) {
            const level_run run = heard_levels(played, walk.request.solo);
            return walk.run(run.level0 > 0, run.level1 > 0, run.ticks, ticks);
        });
    walk.timing.end = walk.timing.ticks == 0 ? 0 : walk.next - walk.timing.first_write;
    return whole;
}

}  // namespace machine_walking
