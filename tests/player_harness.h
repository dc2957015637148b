// A 48K Spectrum on z80ex for the player's tests: 64K of memory, the player
// at its address, a song elsewhere, and every write to port #FE recorded with
// its T-state.
#pragma once

#include <cstdint>
#include <vector>

namespace player_harness {

struct port_write {
    std::uint64_t t_state = 0;
    std::uint8_t value = 0;
};

// The registers the player must keep, as they were at the call and after the return.
struct kept_registers {
    std::uint16_t sp = 0, ix = 0, iy = 0, bc_ = 0, de_ = 0, hl_ = 0;
    bool iff1 = false, iff2 = false;
    bool operator==(const kept_registers& other) const;
};

struct play_result {
    bool returned = false;  // reached the return address within the time allowed
    std::vector<port_write> writes;
    kept_registers before, after;
    std::uint64_t t_states = 0;
};

struct play_request {
    const std::vector<std::uint8_t>& song_data;  // as assemble_song_data lays it out
    std::uint16_t song_address = 0x8400;
    bool interrupts_on = true;                   // at the call
    std::uint64_t key_down_at = ~0ull;           // a key reads as pressed from this T-state on
    std::uint64_t give_up_after = 4'000'000'000ull;
};

// Calls play with HL = the song and runs until it returns.
play_result play(const play_request& request);

// A whole memory image run from `start`, with SP = `stack`, until the PC
// reaches `stop` (with interrupts off and IY at the system variables).
struct machine_run {
    bool stopped = false;
    std::vector<port_write> writes;
};
machine_run run_machine(const std::vector<std::uint8_t>& memory, std::uint16_t start, std::uint16_t stack,
                        std::uint16_t stop, std::uint64_t give_up_after = 4'000'000'000ull);

}  // namespace player_harness
