/*
 * Works out how long the ULA holds an I/O cycle to port #FE at each T-state of a machine's frame,
 * then what a tick of the player meets when it starts there. The constructor fills the waits, the
 * quiet stretches, the steps and last the repeating screen lines, in that order, since each is
 * read from the ones before. waits_of builds a table on first demand and hands the same one to
 * later callers.
 */
#include "preview/ula_waits.h"

#include "engine/player_timing.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace {

constexpr std::uint32_t screen_lines = 192;
constexpr std::uint32_t contended_per_line = 128;
// The wait at each T-state of a contended group of eight.
constexpr std::uint8_t ula_pattern[8] = {6, 5, 4, 3, 2, 1, 0, 0};

// free_ticks counts on past a line's end, so two lines whose own waits match can still differ
// here.
bool same(const wait_table::tick_step& a, const wait_table::tick_step& b) {
    return a.free_ticks == b.free_ticks && a.wait0 == b.wait0 && a.wait1[0] == b.wait1[0] && a.wait1[1] == b.wait1[1] &&
           a.early1 == b.early1;
}

}  // namespace

std::uint32_t ula_wait_at(const machine_spec& machine, std::uint32_t t_state) {
    // The second test also keeps the unsigned subtraction below from wrapping.
    if (machine.contended_from == 0 || t_state < machine.contended_from) return 0;
    const std::uint32_t from_screen = t_state - machine.contended_from;
    if (from_screen / machine.line_t_states >= screen_lines) return 0;
    // The pattern starts afresh on each line: T-state 9 is the second of its group and waits 5,
    // while 130 is past the 128 and waits 0.
    const std::uint32_t in_line = from_screen % machine.line_t_states;
    return in_line < contended_per_line ? ula_pattern[in_line % 8] : 0;
}

wait_table::wait_table(const machine_spec& machine)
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
            // run carries over between the passes, so the second starts at the frame's end already
            // knowing the quiet stretch at its start, and overwrites the first pass's values.
            run = at[t] == 0 ? run + 1 : 0;
            quiet[t] = run;
        }
    }
    // From the T-state before channel 0's check to channel 1's last (C:1, C:3).
    constexpr std::uint32_t reach = player_second_write_after + 2;
    for (std::uint32_t t = 0; t < frame; ++t) {
        tick_step& step = steps[t];
        const std::uint32_t free = quiet[t == 0 ? frame - 1 : t - 1];
        // The first tick needs reach quiet T-states and each further one t_states_per_tick more:
        // reach + t_states_per_tick gives 2, one less gives 1.
        const std::uint32_t fit = free >= reach ? (free - reach) / t_states_per_tick + 1 : 0;
        step.free_ticks = static_cast<std::uint16_t>(fit < 65535 ? fit : 65535);
        step.wait0 = at[t];
        // Channel 0's own wait pushes channel 1's check later, possibly into the next frame.
        const std::uint32_t check1 = (t + at[t] + player_second_write_after) % frame;
        for (std::uint32_t kind = 0; kind < 2; ++kind) {
            // With the check on a group's second T-state, kind 0 waits 5. Kind 1 waits 6 on the
            // T-state before, which moves the check to the group's last, where the wait is 0: 6 in
            // all.
            step.wait1[kind] = static_cast<std::uint8_t>(port_fe_wait(at.data(), frame, check1, kind == 1));
        }
        step.early1 = static_cast<std::uint8_t>(port_fe_early_wait(at.data(), frame, check1, true));
    }
    find_lines(machine);
}

// The run of whole lines about the screen's middle whose steps are alike.
void wait_table::find_lines(const machine_spec& machine) {
    const std::uint32_t line = machine.line_t_states;
    const std::uint32_t middle = machine.contended_from + screen_lines / 2 * line;
    const auto middle_line = steps.begin() + static_cast<std::ptrdiff_t>(middle);
    // The middle line is the model that its neighbours are compared with, so steps must be
    // complete by now.
    line_steps.assign(middle_line, middle_line + static_cast<std::ptrdiff_t>(line));
    const auto alike = [&](std::uint32_t from) {
        if (from + line > steps.size()) return false;
        for (std::uint32_t c = 0; c < line; ++c) {
            if (!same(steps[from + c], line_steps[c])) return false;
        }
        return true;
    };
    // The test against line stops the unsigned start from going below 0; at the other end, alike
    // refuses a line that runs past the frame.
    std::uint32_t first = middle;
    while (first >= line && alike(first - line)) first -= line;
    std::uint32_t end = middle + line;
    while (alike(end)) end += line;
    inner_from = first;
    inner_span = end - first;
    line_ticks.resize(2 * std::size_t{line});
    for (std::uint32_t c = 0; c < line; ++c) {
        for (std::uint32_t kind = 0; kind < 2; ++kind) {
            const tick_step& step = line_steps[c];
            const std::uint32_t next = next_check_after(step, kind);
            // Both distances must stay under 256 or they would spill into the next field. The
            // column wraps: in a line of 224, column 200 and a next of 59 give 259 % 224 = 35.
            line_ticks[2 * c + kind] = level1_after(step, kind) | next << 8 | ((c + next) % line) << 16;
        }
    }
}

const wait_table& waits_of(const machine_spec& machine) {
    // A table for each row of the program's machines, and one for each other
    // frame asked for (a test's machine): made once each, kept for the
    // process's life.
    static std::once_flag made[machine_kinds];
    static std::optional<wait_table> tables[machine_kinds];
    const std::less<const machine_spec*> before;
    // Rows are known by address, so a copy of a row goes to the list below. std::less orders
    // pointers even into unrelated objects, which a plain < does not promise.
    if (!before(&machine, machine_rows) && before(&machine, machine_rows + machine_kinds)) {
        const auto row = static_cast<std::size_t>(&machine - machine_rows);
        std::call_once(made[row], [&machine, row] { tables[row].emplace(machine); });
        return *tables[row];
    }
    // Growing a deque at its end leaves its elements in place, so references returned earlier stay
    // good after the lock is released; a vector would move the tables.
    static std::mutex others_lock;
    static std::deque<std::pair<machine_spec, wait_table>> others;
    const std::lock_guard<std::mutex> hold(others_lock);
    for (const auto& other : others) {
        const machine_spec& made_for = other.first;
        if (made_for.line_t_states == machine.line_t_states && made_for.lines == machine.lines &&
            made_for.contended_from == machine.contended_from) {
            return other.second;
        }
    }
    return others.emplace_back(machine, wait_table(machine)).second;
}
