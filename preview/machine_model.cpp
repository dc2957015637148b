#include "preview/machine_model.h"

#include "preview/row_walk.h"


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

// The walk of the player's writes: where each one falls, with the waits.
struct machine_walk {
    explicit machine_walk(const machine_request& asked)
        : request(asked), frame(frame_t_states(asked.machine)), contended(asked.machine.contended_from != 0) {}
    const machine_request& request;
    std::uint32_t frame;
    bool contended;
    machine_timing timing;
    std::uint64_t next = 0;        // the next channel 0 write's check
    std::uint64_t last1 = 0;       // the last channel 1 write
    bool started = false;
    bool hit_row = false;
    std::uint64_t tick_in_row = 0;
    std::uint8_t counter = 0;      // OUTI's count at the start of the stretch
    std::uint32_t counted = 0;     // OUTIs since then

    std::uint32_t wait(std::uint64_t t_state, std::uint8_t port_high) const {
        if (!contended) return 0;
        return io_wait(request.machine, static_cast<std::uint32_t>((request.call_in_frame + t_state) % frame),
                       port_high);
    }

    void start_row(const row_start_path& path) {
        if (!started) {
            // Two key reads before the first write: the start's, then the first row's.
            const player_start& start = request.start;
            const std::uint32_t start_wait = wait(start_key_read_at(start), key_rows);
            const std::uint32_t row_wait = wait(first_row_key_read_at(start, request.windows) + start_wait, key_rows);
            next = first_write_at(start, request.windows, path) + start_wait + row_wait;
            timing.waited += start_wait + row_wait;
            started = true;
        } else {
            const std::uint32_t key_wait = wait(last1 + player_key_read_after, key_rows);
            const std::uint32_t cost = row_start_t_states(path);
            next = last1 + player_first_write_after + cost + key_wait;
            timing.paused += cost + key_wait;
            timing.waited += key_wait;
        }
        hit_row = path.hit && hit_ends_inside(request.windows);
        counter = hit_row ? hit_stretch_counter() : stretch_counter(request.windows);
        counted = 0;
        tick_in_row = 0;
    }

    // The next tick's two writes, into `emit`.
    template <typename Emit>
    bool tick(bool high0, bool high1, const Emit& emit) {
        if (hit_row && tick_in_row == hit_ticks) {
            next += player_hit_end_t_states;
            timing.paused += player_hit_end_t_states;
            counter = stretch_counter(request.windows - player_hit_windows);
            counted = 0;
        }
        const std::uint32_t wait0 = wait(next, high0 ? player_level_high : 0);
        const std::uint64_t write0 = next + wait0;
        const auto port_high = static_cast<std::uint8_t>(counter - 1 - counted);
        const std::uint64_t check1 = write0 + player_second_write_after;
        const std::uint32_t wait1 = wait(check1, port_high);
        const std::uint64_t write1 = check1 + wait1;
        if (timing.ticks == 0) timing.first_write = write0;
        timing.waited += wait0 + wait1;
        ++timing.ticks;
        ++counted;
        ++tick_in_row;
        last1 = write1;
        next = write1 + player_first_write_after;
        return emit(beeper_write{write0, high0}) && emit(beeper_write{write1, high1});
    }
};

// Walks the whole song, each write into `emit`; false when `emit` stopped it.
template <typename Emit>
bool walk_writes(machine_walk& walk, const Emit& emit) {
    const std::uint64_t row_ticks = row_ticks_for(static_cast<std::int32_t>(walk.request.windows));
    const bool whole = row_walk::play_rows(
        walk.request.song_data, row_ticks,
        [&walk](const row_start_path& path) {
            walk.start_row(path);
            return true;
        },
        [&walk, &emit](const level_run& run) {
            for (std::uint64_t t = 0; t < run.ticks; ++t) {
                if (!walk.tick(run.level0 > 0, run.level1 > 0, emit)) return false;
            }
            return true;
        });
    walk.timing.end = walk.timing.ticks == 0 ? 0 : walk.next - walk.timing.first_write;
    return whole;
}

// The speaker's level, averaged exactly over each sample: time is counted in
// units of 1 / (44100 x clock) s, so that a T-state is 44100 units and a
// sample `clock` of them; then the first-order high-pass, in 16.16 fixed point
// so that every build gives the same bytes.
struct speaker_render {
    const sample_sink& put;
    std::uint64_t limit;
    std::uint64_t units_per_sample;
    std::int64_t feedback;          // the high-pass's pole, 16.16
    std::int16_t* piece;
    std::size_t used = 0;
    std::uint64_t produced = 0;
    std::uint64_t at = 0;           // units from the first write
    std::uint64_t sample_end = 0;   // units
    std::int64_t sum = 0;           // level x units of the sample being filled
    std::int64_t last_in = -speaker_level;  // the speaker rests low before the song
    std::int64_t out = 0;           // 16.16
    bool failed = false;

    bool close_sample() {
        const std::int64_t units = static_cast<std::int64_t>(units_per_sample);
        const std::int64_t mean = sum >= 0 ? (sum + units / 2) / units : -((-sum + units / 2) / units);
        out = (mean - last_in) * 65536 + (out * feedback) / 65536;
        last_in = mean;
        std::int64_t value = out >= 0 ? (out + 32768) / 65536 : -((-out + 32768) / 65536);
        if (value > 32767) value = 32767;
        if (value < -32768) value = -32768;
        piece[used++] = static_cast<std::int16_t>(value);
        sum = 0;
        ++produced;
        sample_end += units_per_sample;
        if (used == render_piece_samples) {
            failed = !put(piece, used);
            used = 0;
        }
        return !failed && produced < limit;
    }

    // Holds `level` (x speaker_level / scale) up to `to` units; false once the render is over.
    bool hold_to(std::uint64_t to, std::int64_t level, std::int64_t scale) {
        while (to >= sample_end) {
            sum += level * speaker_level * static_cast<std::int64_t>(sample_end - at) / scale;
            at = sample_end;
            if (!close_sample()) return false;
        }
        sum += level * speaker_level * static_cast<std::int64_t>(to - at) / scale;
        at = to;
        return true;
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

std::uint32_t io_wait(const machine_spec& machine, std::uint32_t t_state, std::uint8_t port_high) {
    if (machine.contended_from == 0) return 0;
    const std::uint32_t frame = frame_t_states(machine);
    if (port_high < 0x40 || port_high > 0x7F) return ula_wait_at(machine, t_state % frame);
    // The high byte looks like a screen address: the cycle's first T-state waits too.
    const std::uint32_t first = ula_wait_at(machine, (t_state + frame - 1) % frame);
    return first + ula_wait_at(machine, (t_state + first) % frame);
}

bool play_machine_writes(const machine_request& request, const std::function<bool(const beeper_write&)>& put) {
    machine_walk walk(request);
    return walk_writes(walk, put);
}

machine_timing time_machine_song(const machine_request& request) {
    machine_walk walk(request);
    walk_writes(walk, [](const beeper_write&) { return true; });
    return walk.timing;
}

std::uint64_t machine_samples(const machine_spec& machine, const machine_timing& timing) {
    return (timing.end * preview_sample_rate + machine.clock_hz / 2) / machine.clock_hz;
}

namespace {

// The longest gap from channel 1's write to channel 0's next that is still a
// tick's, with the ULA's waits: past it the player paused there.
constexpr std::uint64_t longest_tick_gap = player_first_write_after + 12;

// The speaker's level averaged over each tick: the sound a one-bit channel
// pair makes, free of the 31/28 T-state alternation's aliases. A pause at a
// row's start or a hit's end holds the last level as it is.
struct tick_average {
    speaker_render& render;
    std::uint64_t origin = 0;
    bool started = false;
    bool first_of_tick = true;
    std::uint64_t write0 = 0, write1 = 0;  // T-states from the first write
    bool high0 = false, high1 = false;

    std::uint64_t units(std::uint64_t t_state) const { return t_state * preview_sample_rate; }

    // Closes the tick that began at write0, now that the next one begins at `next`.
    bool close_tick(std::uint64_t next) {
        std::uint64_t end = next;
        if (next - write1 > longest_tick_gap) end = write1 + player_first_write_after;
        const auto span = static_cast<std::int64_t>(end - write0);
        const std::int64_t high = (high0 ? static_cast<std::int64_t>(write1 - write0) : 0) +
                                  (high1 ? static_cast<std::int64_t>(end - write1) : 0);
        if (!render.hold_to(units(end), 2 * high - span, span)) return false;
        if (end == next) return true;
        return render.hold_to(units(next), high1 ? 1 : -1, 1);
    }

    bool take(const beeper_write& write) {
        if (!started) {
            origin = write.t_state;
            started = true;
        }
        const std::uint64_t t = write.t_state - origin;
        if (first_of_tick) {
            if (t != 0 && !close_tick(t)) return false;
            write0 = t;
            high0 = write.high;
        } else {
            write1 = t;
            high1 = write.high;
        }
        first_of_tick = !first_of_tick;
        return true;
    }
};

}  // namespace

bool render_machine_song(const machine_request& request, std::uint64_t samples, const sample_sink& put) {
    if (samples == 0) return true;
    std::int16_t piece[render_piece_samples];  // left uninitialised: each sample is written before it is handed on
    speaker_render render{put, samples, request.machine.clock_hz, dc_block_pole, piece};
    render.sample_end = render.units_per_sample;
    machine_walk walk(request);
    tick_average ticks{render};
    const bool more = walk_writes(walk, [&ticks](const beeper_write& write) { return ticks.take(write); });
    // The song ends where its next write would fall; the last level stays to the last sample's end.
    if (more && render.produced < samples && ticks.close_tick(walk.timing.end)) {
        while (render.hold_to(render.sample_end, ticks.high1 ? 1 : -1, 1)) {
        }
    }
    render.flush();
    return !render.failed;
}
