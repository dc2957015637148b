#include "engine/player_timing.h"

namespace {

// The parts of a row start, from tarv_next_row to the jump into the loop.
constexpr std::uint32_t row_end = 4;             // into the row start's register set
constexpr std::uint32_t key_test = 51;
constexpr std::uint32_t step_work_jump = 8;      // jp (ix)
constexpr std::uint32_t take_step = 64;          // row 0: the blocks found taken up
constexpr std::uint32_t pass_on = 24;            // the odd rows
constexpr std::uint32_t read_pair = 70;          // row 2: the next pair's first block number
constexpr std::uint32_t find_block0 = 106;       // row 4
constexpr std::uint32_t find_block1 = 108;       // row 6
constexpr std::uint32_t order_end = 100;         // row 2 of the last step: the end found, played once
constexpr std::uint32_t last_rows = 44;          // rows 3 to 7 of the last step, counted to the end
constexpr std::uint32_t code_read = 13;          // a channel's code read from its block
constexpr std::uint32_t code_compare = 7;        // with the code playing, or channel 0's with the hit
constexpr std::uint32_t kept = 12;               // jr z taken
constexpr std::uint32_t set_entry = 7 + 13;      // jr z not taken, the code kept
constexpr std::uint32_t hit_row = 12 + 61;       // jr z taken, the noise's entry
constexpr std::uint32_t not_hit = 7;             // jr z not taken
constexpr std::uint32_t loop_entry = 38;         // the loop's set, its level, the row's list, counter and entry
constexpr std::uint32_t marks0 = 49;             // channel 0's last two marks and its start
constexpr std::uint32_t marks1 = 45;

// A new code's places worked out, and its first two marks written.
std::uint32_t places(std::uint8_t code) {
    switch (code) {
        case 0: return 84;
        case 1: return 86;
        case 2:
        case 3: return 91;
        default: return 81;
    }
}

// The row's share of the next step's work.
std::uint32_t step_work(const row_start_path& path) {
    if (path.last_step && path.row >= 2) return path.row == 2 ? order_end : last_rows;
    switch (path.row) {
        case 0: return take_step;
        case 2: return read_pair;
        case 4: return find_block0;
        case 6: return find_block1;
        default: return pass_on;
    }
}

// From tarv_next_row to the jump into the loop.
std::uint32_t row_path(const row_start_path& path) {
    std::uint32_t t = key_test + step_work_jump + step_work(path) + code_read + code_compare;
    t += path.set1 ? set_entry + places(path.code1) + marks1 : kept;
    t += code_read + code_compare;
    if (path.hit) return t + hit_row;
    t += not_hit + code_compare + (path.set0 ? set_entry + places(path.code0) + marks0 : kept);
    return t + loop_entry;
}

// tarv_plan for `windows` windows before a stretch's last: its cost, the
// counter, and the further stretches of 256 ticks.
struct plan_result {
    std::uint32_t t_states;
    std::uint8_t counter;
    std::uint32_t further;
};

plan_result plan(std::uint32_t windows_before_last) {
    const std::uint32_t x = windows_before_last & 0xFFFF;
    if (x == 0) return plan_result{42, 2, 0};
    return plan_result{95, static_cast<std::uint8_t>((((x - 1) & 127) + 1) * 2), (x - 1) >> 7};
}

// tarv_write_list of `words` words.
std::uint32_t write_list(std::uint32_t words) {
    return 98 * words + 54;
}

// tarv_build_pages: the levels, the next pages, the noise.
constexpr std::uint32_t build_pages = (10 + 256 * 45 - 5 + 17) + (10 + 256 * 31 - 5) + (10 + 256 * 23 - 5) +
                                      (10 + 256 * 31 - 5) + 34 + 27 + (254 * 69 - 5) + 32;

// tarv_plan_rows for a tempo word of `windows` (0: 65536).
std::uint64_t plan_rows(std::uint32_t windows) {
    const std::uint32_t w = windows & 0xFFFF;
    const plan_result row = plan(w - 1);
    std::uint64_t t = 16 + 6 + 17 + row.t_states + 13 + 20 + 13 + 20 + 16 + 10 + 10 + 17 + write_list(row.further) +
                      10 + 16 + 16 + 4 + 4;
    if (w != 0) {
        t += 7 + 10 + 4 + 15;
        if (!hit_ends_inside(w)) return t + 11;
        t += 5;
    } else {
        t += 12;
    }
    const plan_result hit = plan(player_hit_windows - 1);
    const plan_result tail = plan(w - player_hit_windows - 1);
    return t + 10 + 17 + hit.t_states + 13 + 20 + 10 + 10 + 17 + write_list(hit.further) + 10 + 16 + 16 + 10 + 4 +
           15 + 17 + tail.t_states + 13 + 20 + 4 + 16 + 4 + 15 + 11 + 10 + 11 + 16 + 10;
}

// From play_with's first instruction to the end of the key read's check,
// interrupts read once or twice.
std::uint32_t to_key_read(bool interrupts_on) {
    return 60 + (interrupts_on ? 19 : 28) + 86 + 20 + 108 + 7 + 8;
}

constexpr std::uint32_t play_entry = 4 + 12 + 10;  // xor a / jr / ld bc

// Code 0's loop on both channels, the row start's state and registers.
constexpr std::uint32_t silent_start = 7 + 13 + 13 + 4 + 13 + 13 + 7 + 10 + 10 + 4 + 13 + 4;

// tarv_block_of, called.
constexpr std::uint32_t block_of = 17 + 4 + 7 + 3 * 11 + 20 + 11 + 10;

// The first step's blocks found: the base's bytes put in the two finds
// (20 + 4 + 26 + 4 + 26), IY at the order list (20), its first number read
// and kept for a song played over (19 + 13), a song of no steps let go
// (4 + 10), both blocks, and its first row's work set (14).
constexpr std::uint32_t first_step =
    20 + 4 + 26 + 4 + 26 + 20 + 19 + 13 + 4 + 10 + block_of + 16 + 19 + block_of + 16 + 14;

}  // namespace

std::uint32_t row_start_t_states(const row_start_path& path) {
    return row_end + row_path(path);
}

std::uint8_t stretch_counter(std::uint32_t windows) {
    return plan((windows & 0xFFFF) - 1).counter;
}

std::uint8_t hit_stretch_counter() {
    return plan(player_hit_windows - 1).counter;
}

std::uint32_t start_key_read_at(const player_start& start) {
    return (start.through_play ? play_entry : 0) + to_key_read(start.interrupts_on);
}

namespace {

// From the entry point to the first row's tarv_next_row: the rest of the key
// read, then the pages, the plans, both channels silent and the first step.
std::uint64_t setup(const player_start& start, std::uint32_t windows) {
    return start_key_read_at(start) + 3 + 13 + 17 + build_pages + 17 + plan_rows(windows) + silent_start +
           first_step + 10;
}

}  // namespace

std::uint64_t first_row_key_read_at(const player_start& start, std::uint32_t windows) {
    return setup(start, windows) + 7 + 8;
}

std::uint64_t first_write_at(const player_start& start, std::uint32_t windows, const row_start_path& first_row) {
    return setup(start, windows) + row_path(first_row) + 8;
}
