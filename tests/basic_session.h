// A 48K Spectrum on z80ex driven as a user drives it from BASIC: Debian's
// free ROM booted, lines typed at its prompt letter by letter, a tape read
// through the ROM's own LD-BYTES (its blocks handed over whole, as an
// emulator's fast loading does), or bytes put in memory as an emulator's
// "load binary data" does; then the program a line calls, watched from its
// first instruction until it returns to BASIC.
#pragma once

#include "tests/player_harness.h"

#include <cstdint>
#include <string>
#include <vector>

namespace basic_session {

// One thing done at the prompt: a line typed (lower case letters, digits,
// space, " and :), then ENTER; or, when `typed` is empty, `bytes` put in
// memory at `load_at`.
struct step {
    std::string typed;
    std::uint16_t load_at = 0;
    std::vector<std::uint8_t> bytes;
};

struct session {
    std::vector<std::uint8_t> rom;   // 16K
    std::vector<std::uint8_t> tape;  // a .tap that LOAD reads, block by block
    std::vector<step> steps;
    std::uint16_t program = 0;       // the address the program starts at (the USR number)
    std::uint64_t give_up_after = 2'000'000'000ull;
    // The 128K's RAM banks, paged by port #7FFD (the ROM stays the 48K's);
    // locked from the start as 48 BASIC leaves a 128K, or with no banks at all.
    enum class paging { none, banks, locked } memory = paging::none;
};

struct outcome {
    bool entered = false;    // the program's first instruction ran
    bool returned = false;   // and it came back to its caller in the ROM
    std::uint16_t ramtop = 0;  // RAMTOP (23730) as the program found it
    // The stack while it ran with interrupts on, BASIC's own word of it
    // excluded: the program's, to the first instruction of each call of the
    // player (which, with interrupts off, points SP at its tables' lists).
    std::uint16_t lowest_sp = 0xFFFF, highest_sp = 0;
    std::vector<player_harness::port_write> writes;  // to port #FE while it ran, T-states from its start
    std::vector<std::uint8_t> banks;  // the eight RAM banks at the end, with paging
    std::vector<std::string> screen;  // the screen's 24 lines at the end, read through the ROM's font ('?' where none fits)
};

// Boots the ROM, does the steps in turn and runs the program the last one
// starts, until it returns or time runs out.
outcome run(const session& what);

}  // namespace basic_session
