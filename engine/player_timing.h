// The player's timing, T-state for T-state, as engine/player.asm's listing
// counts it: where each write to the beeper falls, what a row start and a
// hit's end cost, and the stretch counter that OUTI puts on the port's high
// byte. The preview's machine model asks it; the player's tests hold it to
// the player running on an emulated Z80.
//
// Times are those of an I/O cycle's contention check: the second T-state of
// OUT (n),A's and IN A,(n)'s I/O cycle (8 T-states into the instruction) and
// of OUTI's (13 into it). A write's level changes there, after the wait the
// ULA adds for a contended high byte but before its port's own wait, which
// the player's time still pays (preview/ula_waits.h).
//
// The build holds the listing to these figures: the player's own symbols
// (the hit's windows, the hit code, the high level) and the T-state column
// of its loop (a tick, and where its two writes fall in it) must agree with
// them, or player_image.cpp does not compile (cmake/embed_player.cmake).
#pragma once

#include "convert/engine_units.h"

#include <cstdint>

// How the machine files call the player: through `play` (a key stops the
// song), or, asked for the joystick, through play_with_stops with A + 2 (the
// Kempston joystick stops it too), every key (BC = #001F) and no routine (DE = 0).
enum class player_call { play, joystick };

// The instructions with which the machine files call the player, right after
// the interrupt that HALT waits for, each with its T-states: DI, LD (nn),SP
// (the caller's stack saved), LD SP,nn (the player's stack), LD HL,nn (the
// song), for the joystick LD A,n, LD BC,nn and LD DE,nn (play_with_stops'
// modes, keys and routine), and CALL nn (the entry point). The preview
// counts from them where in its frame the player starts.
struct timed_instruction {
    std::uint8_t prefix;   // 0: none
    std::uint8_t opcode;
    std::uint8_t t_states;
    std::uint8_t operand_bytes;  // 0, 1 (n) or 2 (nn)
};
constexpr timed_instruction machine_call[] = {
    {0, 0xF3, 4, 0}, {0xED, 0x73, 20, 2}, {0, 0x31, 10, 2}, {0, 0x21, 10, 2}, {0, 0xCD, 17, 2}};
constexpr timed_instruction machine_joystick_call[] = {
    {0, 0xF3, 4, 0}, {0xED, 0x73, 20, 2}, {0, 0x31, 10, 2}, {0, 0x21, 10, 2},
    {0, 0x3E, 7, 1}, {0, 0x01, 10, 2}, {0, 0x11, 10, 2}, {0, 0xCD, 17, 2}};
// The call's instructions, as a range.
struct timed_call {
    const timed_instruction* begin_at;
    const timed_instruction* end_at;
    constexpr const timed_instruction* begin() const { return begin_at; }
    constexpr const timed_instruction* end() const { return end_at; }
};
constexpr timed_call machine_call_of(player_call call) {
    return call == player_call::joystick
               ? timed_call{machine_joystick_call, machine_joystick_call + sizeof machine_joystick_call / sizeof *machine_joystick_call}
               : timed_call{machine_call, machine_call + sizeof machine_call / sizeof *machine_call};
}
constexpr std::uint32_t machine_call_t_states(player_call call = player_call::play) {
    std::uint32_t sum = 0;
    for (const timed_instruction& instruction : machine_call_of(call)) sum += instruction.t_states;
    return sum;
}
// play_with_stops' A for the joystick, once (+ 1: over and over), and the keys' BC.
constexpr std::uint8_t joystick_call_mode = 2;
constexpr std::uint16_t joystick_call_keys = 0x001F;

// A tick is the engine's (t_states_per_tick). Channel 1's write follows
// channel 0's by this much; the next tick's channel 0 write comes 28 after it.
constexpr std::uint32_t player_second_write_after = 31;
constexpr std::uint32_t player_first_write_after = t_states_per_tick - player_second_write_after;
// Where an I/O cycle's check falls, from the start of the instruction.
constexpr std::uint32_t out_n_check_after = 8;   // OUT (n),A and IN A,(n)
constexpr std::uint32_t outi_check_after = 13;   // OUTI
// The hit's end inside a row adds this to the gap before its next tick.
constexpr std::uint32_t player_hit_end_t_states = 41;
// The key test's IN at a row start comes this long after the last write of
// the row before (channel 1's).
constexpr std::uint32_t player_key_read_after = 39;
// What play_with_stops' tests add to each row start that no key stops: the
// Kempston joystick's, and the caller's routine's besides its own T-states
// (from its first instruction to its RET, included).
constexpr std::uint32_t player_joystick_test_t_states = 60;
constexpr std::uint32_t player_routine_test_t_states = 47;
// Levels as written: bit 4 of port #FE.
constexpr std::uint8_t player_level_high = 0x10;

// What a row start does, from the song's bytes and the codes playing.
struct row_start_path {
    std::uint8_t row = 0;        // the row's place in its step, 0 to 7: its share of the next step's work
    bool last_step = false;      // the step is the song's last: the order list's end is found in it
    bool loops = false;          // the song plays over and over: the end found goes back to the first pair
    bool hit = false;            // channel 0's code is the hit
    bool set0 = false;           // channel 0 changes to `code0` (never with a hit)
    bool set1 = false;           // channel 1 changes to `code1`
    std::uint8_t code0 = 0;
    std::uint8_t code1 = 0;
};

// The T-states a row start adds to the gap between the last write of the row
// before and the first of this row (28 without it), the key test's wait aside.
std::uint32_t row_start_t_states(const row_start_path& path);

// The counter OUTI counts down in a row of `windows` two-tick windows (the
// tempo word; 0 stands for 65536), or in the part of one after a hit's end:
// the port's high byte at the row's k-th OUTI is (counter - 1 - k) mod 256.
std::uint8_t stretch_counter(std::uint32_t windows);

// The hit's noise lasts 20 ms at 3.5 MHz, in whole windows of two ticks:
// how many it takes, and whether a row of `windows` holds it with time to
// spare (then its end costs player_hit_end_t_states and the counter starts
// again from stretch_counter(windows - hit_windows - 1)).
constexpr std::uint32_t player_hit_t_states = 70000;
constexpr std::uint32_t player_hit_windows = player_hit_t_states / (2 * t_states_per_tick);
constexpr bool hit_ends_inside(std::uint32_t windows) { return windows == 0 || windows > player_hit_windows; }
std::uint8_t hit_stretch_counter();

// How a song is started, for the time from the first instruction to the
// first write: the entry point, and whether interrupts were on.
struct player_start {
    bool through_play = true;     // `play` (else play_with, whose caller set A, B and C)
    bool interrupts_on = false;
    // Through play_with_stops with A + 2 and DE = 0 (through_play false): its
    // own path before play_with, and the joystick's test at every row start.
    // The test's IN A,(#1F) meets no wait of the ULA on any machine: its
    // port is odd, and its high byte is A, 0 there (2 or 3 at the start's
    // reading), outside #40 to #7F.
    bool joystick = false;
};

// How the machine files' call starts the player.
constexpr player_start machine_start(player_call call) {
    return call == player_call::joystick ? player_start{false, false, true} : player_start{true, false, false};
}

// What play_with_stops' tests add to each row start for `start`: the
// joystick's, or nothing.
constexpr std::uint32_t row_tests_t_states(const player_start& start) {
    return start.joystick ? player_joystick_test_t_states : 0;
}

// T-states from the entry point's first instruction, when nothing waits, to
// the check of the start's key read, of the first row's key test, and of the
// first write, for a song whose tempo word is `windows` and whose first row
// takes `first_row`.
std::uint32_t start_key_read_at(const player_start& start);
std::uint64_t first_row_key_read_at(const player_start& start, std::uint32_t windows);
std::uint64_t first_write_at(const player_start& start, std::uint32_t windows, const row_start_path& first_row);
