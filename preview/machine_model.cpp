#include "preview/machine_model.h"

#include "preview/row_walk.h"

#include <cstddef>


namespace {

// Fuse's machines: the 48K at 3.5 MHz; the 128K, +2, +2A and +3 at 3.5469
// MHz; its Pentagon at 3.584 MHz (real ones vary). The ULA of the 48K and of
// the 128K and +2 contends the I/O cycles of port #FE while it reads the
// screen: from the given T-state, 192 lines of 128 contended T-states.
const machine_spec machines[] = {
    {machine_kind::spectrum_48k, "48k", "ZX Spectrum 48K", 3500000, 224, 312, 14335},
    {machine_kind::spectrum_128k, "128k", "ZX Spectrum 128K/+2", 3546900, 228, 311, 14361},
    {machine_kind::plus3, "plus3", "ZX Spectrum +2A/+3", 3546900, 228, 311, 0},
    {machine_kind::pentagon, "pentagon", "Pentagon", 3584000, 224, 320, 0},
    {machine_kind::ideal, "ideal", "the engine's units", t_states_per_second, 224, 312, 0},
};

constexpr std::uint32_t screen_lines = 192;
// Fewer ticks than this free of waits go one by one with those about them:
// only the border's lines are worth a run of their own.
constexpr std::uint16_t few_free_ticks = 4;
constexpr std::uint32_t contended_per_line = 128;
// The wait at each T-state of a contended group of eight.
constexpr std::uint8_t ula_pattern[8] = {6, 5, 4, 3, 2, 1, 0, 0};
// The port's high byte the key test puts on the bus: every half-row.
constexpr std::uint8_t key_rows = 0x00;
// The high-pass's pole, exp(-2 pi 20 / 44100), in 16.16 rounded down: an
// integer here, so that every build and the page give the same bytes.
constexpr std::int64_t dc_block_pole = 65349;

std::uint32_t ula_wait_at(const machine_spec& machine, std::uint32_t t_state) {
    if (t_state < machine.contended_from) return 0;
    const std::uint32_t from_screen = t_state - machine.contended_from;
    if (from_screen / machine.line_t_states >= screen_lines) return 0;
    const std::uint32_t in_line = from_screen % machine.line_t_states;
    return in_line < contended_per_line ? ula_pattern[in_line % 8] : 0;
}

// The ULA's wait at each T-state of a machine's frame, made once: the walk
// asks it twice a tick.
struct wait_table {
    std::vector<std::uint8_t> at;
    // A tick whose channel 0 check falls at a place: the waits of its two
    // writes (channel 1's for a port high byte outside #40 to #7F, and inside
    // it), and how many ticks of exactly 59 T-states, none waiting, start
    // there (at most 65535).
    struct tick_step {
        std::uint16_t free_ticks;
        std::uint8_t wait0;
        std::uint8_t wait1[2];
    };
    std::vector<tick_step> steps;
    // The screen's lines all wait alike: from `inner_from`, `inner_span`
    // T-states whose steps repeat every line, as `line_steps` has them. The
    // walk reads that short table where it can, the whole frame's elsewhere.
    std::uint32_t line_t_states;
    std::vector<tick_step> line_steps;
    std::uint32_t inner_from = 0;
    std::uint32_t inner_span = 0;
    // The same lines' ticks packed for the walk's inner loop, for each kind
    // of channel 1 port (outside #40 to #7F, inside) and column: bits 0 to 7
    // channel 0's wait, 8 to 15 channel 1's, 16 to 23 the next tick's column,
    // bit 24 set when that column is in the next line. A tick there free of
    // waits goes as one whose waits are 0: no line's border holds
    // few_free_ticks of them, which would be worth a run of their own.
    std::vector<std::uint32_t> line_ticks[2];
    // 2^32 / a line, rounded up: the line of a place inside a frame (under
    // 2^17) with no division, exactly, the rounding's error staying far
    // below a line's share.
    std::uint64_t per_line;
    std::uint32_t line_of(std::uint32_t place) const {
        return static_cast<std::uint32_t>((place * per_line) >> 32);
    }
    // Whether a place in the frame lies in the lines that wait alike.
    bool in_lines(std::uint32_t place) const { return place - inner_from < inner_span; }
    // What a tick checked at a place meets, from the short table where it can.
    const tick_step& step_at(std::uint32_t place) const {
        if (!in_lines(place)) return steps[place];
        const std::uint32_t inner = place - inner_from;
        return line_steps[inner - line_of(inner) * line_t_states];
    }
    explicit wait_table(const machine_spec& machine)
        : at(frame_t_states(machine)), steps(at.size()), line_t_states(machine.line_t_states),
          per_line(((std::uint64_t{1} << 32) + machine.line_t_states - 1) / machine.line_t_states) {
        const auto frame = static_cast<std::uint32_t>(at.size());
        for (std::uint32_t t = 0; t < frame; ++t) at[t] = static_cast<std::uint8_t>(ula_wait_at(machine, t));
        // How many T-states from each place on the ULA waits for nothing,
        // twice round for the stretch that wraps.
        std::vector<std::uint32_t> quiet(frame);
        std::uint32_t run = 0;
        for (std::uint32_t pass = 0; pass < 2; ++pass) {
            for (std::uint32_t t = frame; t-- > 0;) {
                run = at[t] == 0 ? run + 1 : 0;
                quiet[t] = run;
            }
        }
        // From the T-state before channel 0's check to channel 1's last (C:1, C:3).
        constexpr std::uint32_t reach = player_second_write_after + 2;
        for (std::uint32_t t = 0; t < frame; ++t) {
            tick_step& step = steps[t];
            const std::uint32_t free = quiet[t == 0 ? frame - 1 : t - 1];
            const std::uint32_t fit = free >= reach ? (free - reach) / player_tick_t_states + 1 : 0;
            step.free_ticks = static_cast<std::uint16_t>(fit < 65535 ? fit : 65535);
            step.wait0 = at[t];
            const std::uint32_t check1 = (t + at[t] + player_second_write_after) % frame;
            step.wait1[0] = at[check1];
            const std::uint32_t first = at[check1 == 0 ? frame - 1 : check1 - 1];
            step.wait1[1] = static_cast<std::uint8_t>(first + at[(check1 + first) % frame]);
        }
        find_lines(machine);
    }

    static bool same(const tick_step& a, const tick_step& b) {
        return a.free_ticks == b.free_ticks && a.wait0 == b.wait0 && a.wait1[0] == b.wait1[0] &&
               a.wait1[1] == b.wait1[1];
    }

    // The run of whole lines about the screen's middle whose steps are alike.
    void find_lines(const machine_spec& machine) {
        const std::uint32_t line = machine.line_t_states;
        const std::uint32_t middle = machine.contended_from + screen_lines / 2 * line;
        const auto middle_line = steps.begin() + static_cast<std::ptrdiff_t>(middle);
        line_steps.assign(middle_line, middle_line + static_cast<std::ptrdiff_t>(line));
        const auto alike = [&](std::uint32_t from) {
            if (from + line > steps.size()) return false;
            for (std::uint32_t c = 0; c < line; ++c) {
                if (!same(steps[from + c], line_steps[c])) return false;
            }
            return true;
        };
        std::uint32_t first = middle;
        while (first >= line && alike(first - line)) first -= line;
        std::uint32_t end = middle + line;
        while (alike(end)) end += line;
        inner_from = first;
        inner_span = end - first;
        for (std::uint32_t kind = 0; kind < 2; ++kind) {
            line_ticks[kind].resize(line);
            for (std::uint32_t c = 0; c < line; ++c) {
                const tick_step& step = line_steps[c];
                const std::uint32_t next = c + player_tick_t_states + step.wait0 + step.wait1[kind];
                line_ticks[kind][c] = std::uint32_t{step.wait0} | std::uint32_t{step.wait1[kind]} << 8 |
                                      (next % line) << 16 | (next / line) << 24;
            }
        }
    }
};

const wait_table& waits_of(const machine_spec& machine) {
    static const wait_table spectrum_48k(machines[0]);
    static const wait_table spectrum_128k(machines[1]);
    return machine.kind == machine_kind::spectrum_48k ? spectrum_48k : spectrum_128k;
}


// The walk of the player's writes: where each one falls, with the waits.
struct machine_walk {
    explicit machine_walk(const machine_request& asked)
        : request(asked), frame(frame_t_states(asked.machine)), contended(asked.machine.contended_from != 0),
          wait_steps(contended ? &waits_of(asked.machine) : nullptr),
          waits(contended ? wait_steps->at.data() : nullptr), steps(contended ? wait_steps->steps.data() : nullptr),
          base_pos(asked.call_in_frame % frame) {}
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
    std::uint64_t last1 = 0;       // the last channel 1 write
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

    // The wait the ULA adds to an I/O cycle to port #FE (bit 0 reset) whose
    // check (the cycle's second T-state) falls at `t_state`: N:1 C:3, or
    // C:1 C:3 when the port's high byte lies in #40 to #7F, as a screen
    // address would.
    std::uint32_t wait(std::uint64_t t_state, std::uint8_t port_high) const {
        if (!contended) return 0;
        const std::uint32_t pos = frame_pos(t_state);
        if (port_high < 0x40 || port_high > 0x7F) return waits[pos];
        const std::uint32_t first = waits[pos == 0 ? frame - 1 : pos - 1];
        const std::uint32_t second_pos = pos + first;
        return first + waits[second_pos >= frame ? second_pos - frame : second_pos];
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
            const std::uint32_t cost = row_start_t_states(path);
            next = last1 + player_first_write_after + cost + key_wait;
            timing.paused += cost + key_wait;
        }
        hit_row = path.hit && hit_ends_inside(request.windows);
        counter = hit_row ? hit_stretch_counter() : stretch_counter(request.windows);
        counted = 0;
        tick_in_row = 0;
    }

    // The next `count` ticks at levels `high0` and `high1`, into `ticks`:
    // where waits may fall, as waited_ticks hands them on; where none can,
    // ticks.regular(write0, n, ...) for n ticks of exactly 59 T-states.
    template <typename Ticks>
    bool run(bool high0, bool high1, std::uint64_t count, Ticks& ticks) {
        while (count != 0) {
            if (timing.ticks != 0 && next - timing.first_write > limit) {
                timing.whole = false;
                return false;
            }
            if (row_starts != nullptr && tick_in_row == 0) row_starts->push_back(next + wait(next, 0));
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
            next += n * player_tick_t_states;
            last1 = next - player_first_write_after;
            move_base(next - player_tick_t_states);
            count -= n;
        }
        return true;
    }

    // Up to `n` ticks one at a time, the first checked at `pos` in the frame,
    // while the ULA may wait within a few ticks; `n` becomes how many went.
    // The first goes to ticks.tick, the others to ticks.next_tick, or, where
    // both channels hold one level and `ticks` needs no more than the last
    // tick of such a run (Ticks::merges_held_ticks), to one ticks.held.
    template <typename Ticks>
    bool waited_ticks(bool high0, bool high1, std::uint32_t pos, std::uint64_t& n, Ticks& ticks) {
        waited_run run{high0, high1, Ticks::merges_held_ticks && high0 == high1, n, next, counted};
        while (run.more && run.done < n) {
            if (wait_steps->in_lines(pos)) {
                pos = inner_ticks(run, pos, ticks);
            } else if (!frame_ticks(run, pos, ticks)) {
                break;
            }
        }
        if (run.more && run.merge && run.done > 1) run.more = ticks.held(run.write0, run.write1, high0);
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
        std::uint64_t write0 = 0, write1 = 0;
        std::uint64_t done = 0;
        bool more = true;
    };

    // The run's next tick, its waits `wait0` and `wait1`, into `ticks`.
    template <typename Ticks>
    void waited_tick(waited_run& run, std::uint32_t wait0, std::uint32_t wait1, Ticks& ticks) {
        run.write0 = run.check + wait0;
        run.write1 = run.write0 + player_second_write_after + wait1;
        run.check = run.write1 + player_first_write_after;
        ++run.outis;
        ++run.done;
        if (run.done == 1) {
            if (timing.ticks == 0) timing.first_write = run.write0;
            run.more = ticks.tick(run.write0, run.write1, run.high0, run.high1);
        } else if (!run.merge) {
            run.more = ticks.next_tick(run.write0, run.write1, run.high0, run.high1);
        }
    }

    // Whether the walk stops before the run's next tick, at the preview's cut.
    bool past_limit(waited_run& run) {
        if (run.done == 0 || run.check - timing.first_write <= limit) return false;
        timing.whole = false;
        run.more = false;
        return true;
    }

    // OUTI puts its count, already taken down, on the port's high byte: the
    // kind of channel 1's port, 1 inside #40 to #7F.
    std::uint32_t port_kind(const waited_run& run) const {
        const auto port_high = static_cast<std::uint8_t>(counter - 1 - run.outis);
        return (port_high & 0xC0) == 0x40 ? 1 : 0;
    }

    // The run's ticks from `pos`, in the lines that wait alike, until they
    // end or the run does; the place in the frame where the next falls.
    template <typename Ticks>
    std::uint32_t inner_ticks(waited_run& run, std::uint32_t pos, Ticks& ticks) {
        const wait_table& table = *wait_steps;
        const std::uint32_t line = table.line_t_states;
        const std::uint32_t inner = pos - table.inner_from;
        const std::uint32_t* const kinds[2] = {table.line_ticks[0].data(), table.line_ticks[1].data()};
        const std::uint32_t lines = table.line_of(table.inner_span);
        const std::uint32_t this_line = table.line_of(inner);
        std::uint32_t lines_left = lines - this_line;  // this one with them
        std::uint32_t column = inner - this_line * line;
        while (run.more && run.done < run.most && lines_left != 0 && !past_limit(run)) {
            const std::uint32_t tick = kinds[port_kind(run)][column];
            waited_tick(run, tick & 0xFF, tick >> 8 & 0xFF, ticks);
            column = tick >> 16 & 0xFF;
            lines_left -= tick >> 24;
        }
        return table.inner_from + (lines - lines_left) * line + column;
    }

    // The run's ticks from `pos` outside those lines, until they reach them,
    // the run ends, or a few ticks free of waits follow (then false).
    template <typename Ticks>
    bool frame_ticks(waited_run& run, std::uint32_t& pos, Ticks& ticks) {
        while (run.more && run.done < run.most && !wait_steps->in_lines(pos)) {
            const wait_table::tick_step& step = steps[pos];
            if (step.free_ticks >= few_free_ticks) return false;
            if (past_limit(run)) return true;
            const std::uint32_t wait1 = step.wait1[port_kind(run)];
            waited_tick(run, step.wait0, wait1, ticks);
            pos += player_tick_t_states + step.wait0 + wait1;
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
        [&walk, &ticks](const level_run& run) { return walk.run(run.level0 > 0, run.level1 > 0, run.ticks, ticks); });
    walk.timing.end = walk.timing.ticks == 0 ? 0 : walk.next - walk.timing.first_write;
    return whole;
}

// For the timing alone.
struct no_ticks {
    static constexpr bool merges_held_ticks = true;
    bool tick(std::uint64_t, std::uint64_t, bool, bool) { return true; }
    bool next_tick(std::uint64_t, std::uint64_t, bool, bool) { return true; }
    bool held(std::uint64_t, std::uint64_t, bool) { return true; }
    bool regular(std::uint64_t, std::uint64_t, bool, bool) { return true; }
};

// Every write, one at a time.
struct each_write {
    static constexpr bool merges_held_ticks = false;
    const std::function<bool(const beeper_write&)>& put;
    bool held(std::uint64_t, std::uint64_t, bool) { return false; }
    bool next_tick(std::uint64_t write0, std::uint64_t write1, bool high0, bool high1) {
        return tick(write0, write1, high0, high1);
    }
    bool tick(std::uint64_t write0, std::uint64_t write1, bool high0, bool high1) {
        return put(beeper_write{write0, high0}) && put(beeper_write{write1, high1});
    }
    bool regular(std::uint64_t write0, std::uint64_t count, bool high0, bool high1) {
        for (std::uint64_t k = 0; k < count; ++k) {
            const std::uint64_t at = write0 + k * player_tick_t_states;
            if (!tick(at, at + player_second_write_after, high0, high1)) return false;
        }
        return true;
    }
};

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

}  // namespace

const machine_spec* machine_named(const std::string& name) {
    for (const machine_spec& machine : machines) {
        if (name == machine.name) return &machine;
    }
    return nullptr;
}

const machine_spec& default_machine() {
    return machines[0];
}

std::vector<std::string> machine_names() {
    std::vector<std::string> names;
    for (const machine_spec& machine : machines) names.emplace_back(machine.name);
    return names;
}

bool play_machine_writes(const machine_request& request, const std::function<bool(const beeper_write&)>& put) {
    machine_walk walk(request);
    each_write writes{put};
    return walk_ticks(walk, writes);
}

machine_timing time_machine_song(const machine_request& request, std::uint64_t limit) {
    machine_walk walk(request);
    walk.limit = limit;
    no_ticks none;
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
    for (std::uint64_t& start : starts) start -= walk.timing.first_write;
    return starts;
}

std::uint64_t machine_samples(const machine_spec& machine, const machine_timing& timing) {
    return (timing.end * preview_sample_rate + machine.clock_hz / 2) / machine.clock_hz;
}

namespace {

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
        const std::uint64_t last = write0 + (count - 1) * player_tick_t_states;
        const std::int64_t high = (h0 ? player_second_write_after : 0) + (h1 ? player_first_write_after : 0);
        const std::int64_t level = !h0 && !h1 ? -full_high : h0 && h1 ? full_high
                                                                       : mean_level(high, player_tick_t_states);
        if (!hold(units(last), level)) return false;
        write0 = last;
        write1 = last + player_second_write_after;
        return true;
    }
};

}  // namespace

namespace {

// Renders up to `samples` samples and no further than `max_samples`: when
// `samples` is 0, as many as the song lasts, known once it is walked.
machine_render render_up_to(const machine_request& request, std::uint64_t samples, std::uint64_t max_samples,
                            const sample_sink& put) {
    machine_render result;
    if (max_samples == 0) return result;
    std::int16_t piece[render_piece_samples];  // left uninitialised: each sample is written before it is handed on
    speaker_render render(put, max_samples, request.machine.clock_hz, piece);
    machine_walk walk(request);
    tick_average ticks{render};
    const bool more = walk_ticks(walk, ticks);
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
