#include "engine/player_timing.h"

// Each constant is a part of engine/player.asm's listing, named as the
// listing names it and summed from its T-state column there.

namespace {

// The row start, from tarv_row_end to the jump into the loop.
constexpr std::uint32_t row_end = 4;             // exx: into the row start's register set
constexpr std::uint32_t key_test = 51;           // tarv_key_rows to jp nz,tarv_finish
constexpr std::uint32_t step_work_jump = 8;      // jp (ix)

// The row's share of the next step's work (tarv_take_step and on).
constexpr std::uint32_t take_step = 64;          // row 0: the blocks found taken up
constexpr std::uint32_t pass_on = 24;            // the odd rows: IX set, on to the codes
constexpr std::uint32_t pair_test = 33;          // row 2: the next pair's first block number read and tested
constexpr std::uint32_t pair_kept = 37;          // tarv_pair_read: the number kept
constexpr std::uint32_t find_block0 = 106;       // row 4
constexpr std::uint32_t find_block1 = 108;       // row 6, falling through to the codes
constexpr std::uint32_t order_over = 23 + 44;    // tarv_order_end played once, to tarv_order_over's jump
constexpr std::uint32_t order_again = 49;        // tarv_order_end played over: the first pair, to tarv_pair_read
constexpr std::uint32_t last_rows = 44;          // rows 3 to 7 of the last step, counted to the end

// The codes (tarv_read_codes and on).
constexpr std::uint32_t code_read = 13;          // ld a,(hl) / inc hl, or the same from DE
constexpr std::uint32_t code_compare = 7;        // cp: with the code playing, or channel 0's with the hit
constexpr std::uint32_t kept = 12;               // jr z taken
constexpr std::uint32_t set_entry = 7 + 13;      // jr z not taken, the code kept in the cp
constexpr std::uint32_t hit_row = 12 + 61;       // jr z taken, tarv_hit_row to its jump
constexpr std::uint32_t not_hit = 7;             // jr z not taken
constexpr std::uint32_t loop_entry = 38;         // tarv_keep0 to the jump into the loop
constexpr std::uint32_t marks0 = 49;             // channel 0 from tarv_high0: its last two marks and its start
constexpr std::uint32_t marks1 = 45;             // channel 1 from tarv_high1

// A new code's places worked out and its first two marks written, from
// the cp 4 to tarv_high0 or tarv_high1 (the same for both channels).
std::uint32_t places(std::uint8_t code) {
    switch (code) {
        case 0: return 84;   // tarv_short, tarv_one_or_none, jr z taken, tarv_loop
        case 1: return 86;   // the same, jr z not taken
        case 2:
        case 3: return 91;   // tarv_short's two marks
        default: return 81;  // the halves from the code
    }
}

// The row's share of the next step's work.
std::uint32_t step_work(const row_start_path& path) {
    if (path.last_step && path.row == 2) return pair_test + (path.loops ? order_again + pair_kept : order_over);
    if (path.last_step && !path.loops && path.row > 2) return last_rows;
    switch (path.row) {
        case 0: return take_step;
        case 2: return pair_test + pair_kept;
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

constexpr std::uint32_t plan_none = 42;    // none before the last: the last window alone
constexpr std::uint32_t plan_long = 95;

plan_result plan(std::uint32_t windows_before_last) {
    const std::uint32_t x = windows_before_last & 0xFFFF;
    if (x == 0) return plan_result{plan_none, 2, 0};
    return plan_result{plan_long, static_cast<std::uint8_t>((((x - 1) & 127) + 1) * 2), (x - 1) >> 7};
}

// tarv_write_list of `words` words.
constexpr std::uint32_t list_word = 98, list_end = 54;
std::uint32_t write_list(std::uint32_t words) {
    return list_word * words + list_end;
}

// tarv_build_pages: its loops, each turn's T-states times its turns, the
// last turn 5 short (its JR or DJNZ not taken); each loop's start (10) and
// the parts between them.
constexpr std::uint32_t loop_of(std::uint32_t turn, std::uint32_t turns) {
    return 10 + turn * turns - 5;
}
constexpr std::uint32_t build_pages = loop_of(45, 256) + 17   // the levels, and the high place 254
                                      + loop_of(31, 256)      // channel 0's next page
                                      + loop_of(23, 256)      // channel 1's
                                      + loop_of(31, 256) + 34  // the noise's next page and its loops
                                      + 27 + (254 * 69 - 5)   // the noise
                                      + 32;                   // its two silent places, and the ret

// tarv_plan_rows for a tempo word of `windows` (0: 65536).
constexpr std::uint32_t row_plan = 39, row_kept = 119, hit_on_row_list = 50;
constexpr std::uint32_t longest_row = 12;         // 65536 windows: straight to the split
constexpr std::uint32_t hit_as_long = 47;         // the hit fills the row: done
constexpr std::uint32_t hit_shorter = 41;         // on to the split
constexpr std::uint32_t hit_plan = 27, hit_kept = 70, rest_plan = 88, rest_kept = 130;

std::uint64_t plan_rows(std::uint32_t windows) {
    const std::uint32_t w = windows & 0xFFFF;
    const plan_result row = plan(w - 1);
    const std::uint64_t t = row_plan + row.t_states + row_kept + write_list(row.further) + hit_on_row_list;
    if (w != 0 && !hit_ends_inside(w)) return t + hit_as_long;
    const plan_result hit = plan(player_hit_windows - 1);
    const plan_result rest = plan(w - player_hit_windows - 1);
    return t + (w == 0 ? longest_row : hit_shorter) + hit_plan + hit.t_states + hit_kept + write_list(hit.further) +
           rest_plan + rest.t_states + rest_kept;
}

// play_with's parts before the start's key read.
constexpr std::uint32_t play_entry = 4 + 12 + 10;  // play: xor a / jr / ld bc
// play_with_stops with no routine and the joystick's test, to play_with:
// no routine found, the joystick's test set, the keys' test pointed at it.
constexpr std::uint32_t stops_no_routine = 79, stops_joystick = 80, stops_keys = 49;
constexpr std::uint32_t modes_kept = 60;           // the mode and the keys
constexpr std::uint32_t interrupts_read_once = 19, interrupts_read_twice = 28;
constexpr std::uint32_t registers_kept = 106;      // the caller's registers and stack
constexpr std::uint32_t header_read = 108;         // the song's tempo word, base and order list
constexpr std::uint32_t key_port = 7;              // tarv_start_rows: ld a,n
constexpr std::uint32_t in_check = 8;              // IN A,(n)'s I/O check, into the instruction
constexpr std::uint32_t in_rest = 11 - in_check;
constexpr std::uint32_t out_check = 8;             // OUT (n),A's, the loop's first write

std::uint32_t to_key_read(bool interrupts_on) {
    return modes_kept + (interrupts_on ? interrupts_read_once : interrupts_read_twice) + registers_kept +
           header_read + key_port + in_check;
}

// From the start's key read to tarv_first_step: the reading kept, the two
// calls, both channels silent.
constexpr std::uint32_t reading_kept = 13, call = 17, silent_start = 111;

// tarv_first_step: the base kept and the first pair's first number read,
// both blocks found (tarv_block_of called twice) and the first row's work
// set, to the jump to tarv_next_row.
constexpr std::uint32_t block_of = 85;
constexpr std::uint32_t first_step = 146 + 75 + 2 * (call + block_of);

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
    const std::uint32_t entry = start.joystick ? stops_no_routine + stops_joystick + stops_keys
                                : start.through_play ? play_entry
                                                     : 0;
    return entry + to_key_read(start.interrupts_on);
}

namespace {

// From the entry point to the first row's tarv_next_row.
std::uint64_t setup(const player_start& start, std::uint32_t windows) {
    return start_key_read_at(start) + in_rest + reading_kept + call + build_pages + call + plan_rows(windows) +
           silent_start + first_step;
}

}  // namespace

std::uint64_t first_row_key_read_at(const player_start& start, std::uint32_t windows) {
    return setup(start, windows) + key_port + in_check;
}

std::uint64_t first_write_at(const player_start& start, std::uint32_t windows, const row_start_path& first_row) {
    return setup(start, windows) + row_path(first_row) + row_tests_t_states(start) + out_check;
}
