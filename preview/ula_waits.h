// The ULA's waits on the player's I/O: where in a machine's frame the ULA
// holds an OUT or IN to port #FE, and what a tick of the player's loop meets
// at each place of the frame, made once per machine for the walk
// (preview/machine_walk.h). Internal to the preview.
#pragma once

#include "engine/player_timing.h"
#include "machines/machines.h"

#include <cstdint>
#include <vector>

// Which I/O cycles wait, the one statement of it: the ULA contends an I/O
// cycle to port #FE (its low bit reset) on the cycle's second T-state,
// always, and on its first as well when the port's high byte lies in #40 to
// #7F, as a screen address would: N:1 C:3, or C:1 C:3. A contended T-state
// waits as the ULA's pattern has it there (ula_wait_at).
//
// A write's level changes between the two waits: the C:1 wait is the ULA
// taking the high byte for a screen address, before the cycle is I/O at
// all; the C:3 wait is the ULA holding the clock once it sees the cycle is
// its own port's, which it only sees by IORQ and WR, already active, so it
// takes the level as it starts to wait. Fuse stamps the beeper there too
// (its writeport: the early contention, the write, then the late one).
constexpr bool port_high_contended(std::uint8_t port_high) { return (port_high & 0xC0) == 0x40; }

// The wait of an I/O cycle to #FE whose check (its second T-state) falls at
// `pos` in a frame of `frame` T-states whose waits are `at`.
inline std::uint32_t port_fe_wait(const std::uint8_t* at, std::uint32_t frame, std::uint32_t pos,
                                  bool high_contended) {
    if (!high_contended) return at[pos];
    const std::uint32_t first = at[pos == 0 ? frame - 1 : pos - 1];
    const std::uint32_t second = pos + first;
    return first + at[second >= frame ? second - frame : second];
}

// The part of that wait that comes before a write's level changes: C:1's.
inline std::uint32_t port_fe_early_wait(const std::uint8_t* at, std::uint32_t frame, std::uint32_t pos,
                                        bool high_contended) {
    return high_contended ? at[pos == 0 ? frame - 1 : pos - 1] : 0;
}

// The ULA's wait at a T-state of the machine's frame: 6, 5, 4, 3, 2, 1, 0, 0
// through each group of eight of the 128 T-states a screen line reads, for
// the screen's 192 lines from machine.contended_from; 0 elsewhere.
std::uint32_t ula_wait_at(const machine_spec& machine, std::uint32_t t_state);

// Fewer ticks than this free of waits go one by one with those about them:
// only the border's lines are worth a run of their own.
constexpr std::uint16_t few_free_ticks = 4;

// The ULA's wait at each T-state of a machine's frame, and what a tick of
// the player meets there: the walk asks it twice a tick.
struct wait_table {
    std::vector<std::uint8_t> at;
    // A tick whose channel 0 check falls at a place: the waits of its two
    // writes (channel 1's for a port high byte the ULA leaves alone, and for
    // one it contends, of which early1 comes before its level changes), and
    // how many ticks of exactly 59 T-states, none waiting, start there (at
    // most 65535).
    struct tick_step {
        std::uint16_t free_ticks;
        std::uint8_t wait0;
        std::uint8_t wait1[2];
        std::uint8_t early1;
    };
    std::vector<tick_step> steps;
    // The screen's lines all wait alike: from `inner_from`, `inner_span`
    // T-states whose steps repeat every line, as `line_steps` has them. The
    // walk reads that short table where it can, the whole frame's elsewhere.
    std::uint32_t line_t_states;
    std::vector<tick_step> line_steps;
    std::uint32_t inner_from = 0;
    std::uint32_t inner_span = 0;
    // The same lines' ticks packed for the walk's inner loop, for each
    // column and kind of channel 1 port (as wait1), at line_ticks[2 x
    // column + kind]: bits 0 to 7 where channel 1's level changes and 8 to
    // 15 where the next tick's channel 0 check falls, both in T-states from
    // this tick's check, its waits with them; 16 up the next tick's column.
    // A tick there free of waits goes as one whose waits are 0: no line's
    // border holds few_free_ticks of them, which would be worth a run of
    // their own.
    std::vector<std::uint32_t> line_ticks;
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
    explicit wait_table(const machine_spec& machine);

    // From a tick's check: where channel 1's level changes, and where the
    // next tick's check falls, for its waits and kind of channel 1 port.
    static std::uint32_t level1_after(const tick_step& step, std::uint32_t kind) {
        return step.wait0 + player_second_write_after + (kind == 1 ? step.early1 : 0);
    }
    static std::uint32_t next_check_after(const tick_step& step, std::uint32_t kind) {
        return t_states_per_tick + step.wait0 + step.wait1[kind];
    }

private:
    void find_lines(const machine_spec& machine);
};

// The table of a machine whose ULA contends I/O (contended_from != 0), made
// the first time it is asked for.
const wait_table& waits_of(const machine_spec& machine);
