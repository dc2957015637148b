// The emulated 48K inside the player's harness, for the harness's runs
// and the BASIC session (basic_session.h): its memory, the ULA's waits,
// the keyboard, the port writes and the stepping.
#pragma once

#include "tests/player_harness.h"

extern "C" {
#include <z80ex/z80ex.h>
}

#include <cstdint>
#include <vector>

namespace player_harness {
namespace machine_core {

struct machine {
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(0x10000, 0);
    std::vector<port_write> writes;
    std::uint64_t now = 0;  // T-states before the current opcode
    std::uint64_t key_down_at = ~0ull;
    std::uint8_t key_half_row = 0x01;
    std::uint64_t joystick_at = ~0ull, joystick_until = ~0ull;  // the Kempston joystick reads `joystick` then
    std::uint8_t joystick = 0;
    Z80EX_CONTEXT* cpu = nullptr;
    std::uint64_t op_start = 0;   // T-states before the instruction running now
    std::uint16_t op_pc = 0;
    // The 48K's frame, without the ULA's waits, unless the run asks for a machine's.
    std::uint32_t line_t_states = machine_of(machine_kind::spectrum_48k).line_t_states;
    std::uint32_t lines = machine_of(machine_kind::spectrum_48k).lines;
    std::uint32_t contended_from = 0, call_in_frame = 0;
    std::size_t odd_io = 0;
    std::uint64_t waited = 0;  // the ULA's waits so far
    std::vector<memory_access> contended;
    bool frame_interrupts = false;   // an interrupt at the start of every frame
    std::uint64_t next_interrupt = 0;
    // Keys down: from and until when, half-row and bit.
    struct pressed {
        std::uint64_t from, until;
        int half_row, bit;
    };
    std::vector<pressed> typed;
    // The 128K's RAM banks, when paged: eight of 16K, `paged` at #C000.
    std::vector<std::uint8_t> banks;
    int paged = -1;
    bool paging_locked = false;  // bit 5 of a value sent to #7FFD: no paging after it, as 48 BASIC leaves a 128K
    std::vector<std::uint16_t> pages;
    std::vector<std::uint64_t> pages_at;
    std::vector<std::uint64_t> interrupts_taken;  // when each frame interrupt was taken
};

// Typing on a freshly booted 48K: the ROM has cleared memory and shows its
// prompt `booted` T-states in; each chord is held `chord_held`, then
// `chord_gap` until the next.
constexpr std::uint64_t frame_48k = frame_t_states(machine_of(machine_kind::spectrum_48k));
constexpr std::uint64_t booted = 150 * frame_48k;
constexpr std::uint64_t chord_held = 4 * frame_48k, chord_gap = 6 * frame_48k;

// Presses the chords one after another from `at`; the time the last one
// went down.
std::uint64_t type_chords(machine& m, const std::vector<std::vector<key>>& chords, std::uint64_t at);

// Where an address's byte lies: in the paged bank above #C000, else in memory.
std::uint8_t& byte_at(machine& m, Z80EX_WORD address);

// Gives the machine the 128K's eight RAM banks, bank 0 paged in at #C000
// (`banks` their first bytes, the rest zeros).
void fit_banks(machine& m, const std::vector<std::vector<std::uint8_t>>& banks);

// A z80ex CPU over the machine's memory and ports.
Z80EX_CONTEXT* create_cpu(machine& m);

// One instruction, or its prefix: the instruction's start is kept for its I/O.
void step(machine& m);

// One instruction, or the frame's interrupt when it is due and asked for
// (frame_interrupts), at an instruction's start.
void advance(machine& m);

// Steps until the PC reaches `stop` at an instruction's start, or time
// runs out (an interrupt at each frame's start when frame_interrupts).
bool run_to(machine& m, std::uint16_t stop, std::uint64_t give_up_after);

}  // namespace machine_core
}  // namespace player_harness
