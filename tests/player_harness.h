// A 48K Spectrum on z80ex for the player's tests: 64K of memory, the player
// at its address, a song elsewhere, and every write to port #FE recorded with
// its T-state. Set up as the 48K or the 128K, the ULA holds port #FE's I/O
// and every access to #4000-#7FFF while it draws the screen.
#pragma once

#include "engine/engine.h"
#include "machines/machines.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace player_harness {

// A write to port #FE: when its level changed (its I/O cycle's check, the
// second T-state of the cycle, after the C:1 wait of a contended high byte
// but before the port's own wait), and the value.
struct port_write {
    std::uint64_t t_state = 0;
    std::uint8_t value = 0;
    std::uint64_t waited = 0;  // the ULA's waits since the call, up to the level's change
};

// An access to contended memory (#4000-#7FFF): when its cycle began, and
// how long the ULA held it.
struct memory_access {
    std::uint64_t t_state = 0;
    std::uint32_t wait = 0;
};

// The registers the player must keep, as they were at the call and after the return.
struct kept_registers {
    std::uint16_t sp = 0, ix = 0, iy = 0, bc_ = 0, de_ = 0, hl_ = 0;
    bool iff1 = false, iff2 = false;
    bool operator==(const kept_registers& other) const;
};

struct play_result {
    bool returned = false;  // reached the return address within the time allowed
    bool interrupted = false;  // the interrupt asked for was taken
    std::vector<port_write> writes;
    kept_registers before, after;
    std::uint64_t t_states = 0;
    std::size_t odd_io = 0;  // I/O by an instruction other than OUT (n),A, OUTI and IN A,(n)
    std::vector<memory_access> contended;  // with the ULA's waits on: every access to #4000-#7FFF
    std::vector<std::uint8_t> memory;      // all 64K after the run, when the request keeps it
};

struct play_request {
    const std::vector<std::uint8_t>& song_data;  // as assemble_song_data lays it out
    std::uint16_t song_address = 0x8400;
    bool interrupts_on = true;                   // at the call
    std::uint64_t key_down_at = ~0ull;           // a key reads as pressed from this T-state on
    std::uint64_t give_up_after = 4'000'000'000ull;
    player_placement placement{};                // where the player's code and tables go
    player_entry entry = player_entry::play;
    std::uint8_t mode = 0, key_rows = 0, key_mask = 0x1F;  // play_with's A, B and C
    std::uint16_t routine = 0;                   // play_with_stops' DE, where routine_bytes go
    std::vector<std::uint8_t> routine_bytes{};
    // The Kempston joystick (port #1F) reads `joystick` from this T-state on, 0 before.
    std::uint64_t joystick_at = ~0ull;
    std::uint8_t joystick = 0x10;                // fire
    std::uint8_t key_half_row = 0x01;            // the key lies in the half-row this high-byte bit selects
    bool keep_memory = false;                    // hand the memory back in the result
    int interrupt_after = -1;                    // one interrupt, after this many of the player's instructions
    // The machine whose frame the run keeps, the 48K unless given, and, with
    // `ula_waits`, whose ULA waits on port #FE and on #4000-#7FFF as the
    // 48K's and the 128K's do: none on a machine whose contended_from is 0.
    // The call comes `call_in_frame` T-states into a frame. (The +2A/+3's
    // memory waits are not modelled.)
    const machine_spec* machine = &machine_of(machine_kind::spectrum_48k);
    bool ula_waits = false;
    std::uint32_t call_in_frame = 0;
};

// Calls the entry point with HL = the song and runs until it returns. The
// interrupt routine at #0038 is EI, RET; an interrupt taken right after
// LD A,I or LD A,R reads P/V as 0 there, as on the NMOS Z80.
play_result play(const play_request& request);

// A whole memory image run from `start`, with SP = `stack`, until the PC
// reaches `stop` (with interrupts off, IM 1 and IY at the system variables),
// an interrupt at the start of every 48K frame.
struct machine_run {
    bool stopped = false;
    std::vector<port_write> writes;
    std::vector<std::uint64_t> interrupts_taken;  // when each frame interrupt was taken
};
machine_run run_machine(const std::vector<std::uint8_t>& memory, std::uint16_t start, std::uint16_t stack,
                        std::uint16_t stop, std::uint64_t give_up_after = 4'000'000'000ull);

// A whole machine run from `start` for `run_for` T-states, with keys typed
// and, given `banks`, the 128K's paging: RAM bank n at #C000 as port #7FFD
// (A15 and A1 low) last said, bank 0 at the start. An interrupt at the start
// of every 48K frame; no ULA waits. The Kempston joystick at port #1F reads
// `reading` while it is held, 0 otherwise.
struct typed_key {
    std::uint64_t from = 0, until = 0;  // down from, up again at (T-states)
    int half_row = 0;                   // the port's high-byte bit that reads it, 0 to 7
    int bit = 0;                        // its bit there, 0 to 4
};
struct held_joystick {
    std::uint64_t from = ~0ull, until = ~0ull;
    std::uint8_t reading = 0x10;        // fire
};
struct session_request {
    std::vector<std::uint8_t> memory;               // 64K, as the 48K's map
    std::vector<std::vector<std::uint8_t>> banks;   // none, or eight banks of 16K
    std::uint16_t start = 0, stack = 0;
    std::vector<typed_key> keys;
    held_joystick joystick;
    std::uint64_t run_for = 0;
};
struct session_result {
    std::vector<port_write> writes;
    std::vector<std::uint8_t> memory;              // 64K as paged at the end
    std::vector<std::uint16_t> pages;              // every value sent to port #7FFD
    std::vector<std::uint64_t> pages_at;           // and when
    std::vector<std::uint64_t> interrupts_taken;   // when each frame interrupt was taken
};
session_result run_session(const session_request& request);

// A key on the keyboard: its half-row (the port's high-byte bit that reads
// it, 0 to 7) and its bit in that half-row (0 to 4).
struct key {
    int half_row = 0;
    int bit = 0;
};

// Boots `rom` (16K) on a 48K with a frame interrupt, types `keys` one after
// another (each a chord, held for a few frames), and stops when the PC first
// reaches `stop`: the machine then as a 48K .sna snapshot, or nothing when it
// never got there.
std::optional<std::vector<std::uint8_t>> boot_and_type(const std::vector<std::uint8_t>& rom,
                                                       const std::vector<std::vector<key>>& keys, std::uint16_t stop,
                                                       std::uint64_t give_up_after = 400'000'000ull);

}  // namespace player_harness
