// A Spectrum the program does not know, for the tests that add it to a copy
// of the machine table and follow it through everything that asks the table:
// a clock and a frame of its own, a ULA that contends I/O from its own
// T-state, its own .z80 hardware mode and Fuse facts.
#pragma once

#include "machines/machines.h"

#include <iterator>
#include <vector>

namespace sixth_machine {

constexpr machine_spec toastrack{static_cast<machine_kind>(machine_kinds),
                                 "toast",
                                 "Toastrack Spectrum",
                                 3600000,
                                 232,
                                 300,
                                 12000,
                                 snapshot_kind::z80,
                                 z80_hardware{12, true, false, 0},
                                 fuse_machine{"toast", "--rom-toast-0 --rom-toast-1", 'T'}};

// The program's machines and then the toastrack.
inline std::vector<machine_spec> rows_with_it() {
    std::vector<machine_spec> rows(std::begin(machine_rows), std::end(machine_rows));
    rows.push_back(toastrack);
    return rows;
}

}  // namespace sixth_machine
