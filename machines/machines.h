// The machines a song is played on, and the engine's own units: each one's
// clock, frame and contention as Fuse has them, the snapshot xm2tarv-tap
// writes for it and the hardware that snapshot names, Fuse's name for it and
// its title. One table, in the order a user is offered the machines; the
// programs, the page, the tests and the CI scripts all ask it (CI and the
// page's tests through machine_table_tsv, printed by the build's
// fact_tables).
#pragma once

#include "convert/engine_units.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

// The machines, in the table's order: a kind is its row's index.
enum class machine_kind : std::uint8_t { spectrum_48k, spectrum_128k, plus3, pentagon, ideal };

// The snapshot xm2tarv-tap writes for a machine: a 48K .sna, or a version 3
// .z80 whose hardware mode names the machine.
enum class snapshot_kind : std::uint8_t { sna, z80 };

// What a .z80 snapshot's extra header says of the machine: its version 3
// hardware mode; whether RAM is in banks (the 128K and the others page RAM
// bank 0 at #C000, the screen in bank 5 and the 48K ROM: #7FFD = #10), and
// the #1FFD to set as well (the +2A's, #04 for ROM 3), when it has one.
struct z80_hardware {
    std::uint8_t mode = 0;
    bool banked = false;
    bool has_1ffd = false;
    std::uint8_t port_1ffd = 0;
};

// How Fuse runs the machine for .ci/fuse-check: its --machine name, the ROM
// options it loads (each given the same ROM: the player never calls it),
// and the timing code its movie's header names. No name: not run on Fuse.
struct fuse_machine {
    const char* name = "";
    const char* rom_options = "";  // space-separated, "--rom-48"
    char timing_code = 0;          // 'A' the 48K's, 'B' the 128K's and +2A's, 'D' the Pentagon's
};

struct machine_spec {
    machine_kind kind = machine_kind::ideal;
    const char* name = "";              // as --machine takes it
    const char* title = "";             // for the report and the page
    std::uint32_t clock_hz = 0;
    std::uint32_t line_t_states = 0;    // 0 for the engine's units, which have no frame
    std::uint32_t lines = 0;
    std::uint32_t contended_from = 0;   // the frame's first contended T-state; 0: the ULA never waits I/O
    // The snapshot xm2tarv-tap writes for the machine (a .sna only for the
    // 48K; the engine's units take the 48K's files), and the hardware a
    // .z80 of it names.
    snapshot_kind snapshot = snapshot_kind::sna;
    z80_hardware z80{};
    fuse_machine fuse{};
};

// Fuse's machines: the 48K at 3.5 MHz; the 128K, +2, +2A and +3 at 3.5469
// MHz; its Pentagon at 3.584 MHz (real ones vary). The ULA of the 48K and of
// the 128K and +2 contends the I/O cycles of port #FE while it reads the
// screen, from the given T-state on (preview/ula_waits.h). The first row is
// the default.
inline constexpr machine_spec machine_rows[] = {
    {machine_kind::spectrum_48k, "48k", "ZX Spectrum 48K", 3500000, 224, 312, 14335, snapshot_kind::sna,
     z80_hardware{0, false, false, 0}, fuse_machine{"48", "--rom-48", 'A'}},
    {machine_kind::spectrum_128k, "128k", "ZX Spectrum 128K/+2", 3546900, 228, 311, 14361, snapshot_kind::z80,
     z80_hardware{4, true, false, 0}, fuse_machine{"128", "--rom-128-0 --rom-128-1", 'B'}},
    {machine_kind::plus3, "plus3", "ZX Spectrum +2A/+3", 3546900, 228, 311, 0, snapshot_kind::z80,
     z80_hardware{13, true, true, 0x04},
     fuse_machine{"plus2a", "--rom-plus2a-0 --rom-plus2a-1 --rom-plus2a-2 --rom-plus2a-3", 'B'}},
    {machine_kind::pentagon, "pentagon", "Pentagon", 3584000, 224, 320, 0, snapshot_kind::z80,
     z80_hardware{9, true, false, 0},
     fuse_machine{"pentagon", "--rom-pentagon-0 --rom-pentagon-1 --rom-pentagon-2", 'D'}},
    {machine_kind::ideal, "ideal", "the engine's units", t_states_per_second, 0, 0, 0, snapshot_kind::sna,
     z80_hardware{0, false, false, 0}, fuse_machine{}},
};

// How many machines there are: the table's rows, each at its kind's index.
constexpr std::size_t machine_kinds = std::size(machine_rows);
constexpr bool rows_follow_kinds() {
    for (std::size_t i = 0; i < machine_kinds; ++i) {
        if (static_cast<std::size_t>(machine_rows[i].kind) != i) return false;
    }
    return true;
}
static_assert(rows_follow_kinds(), "machine_rows holds each machine at its kind's index");

// A table of machines: the program's own, or a test's copy with a row more.
struct machine_table {
    const machine_spec* rows = machine_rows;
    std::size_t count = machine_kinds;
    const machine_spec* begin() const { return rows; }
    const machine_spec* end() const { return rows + count; }
};

// The machine of a kind, from the program's table.
constexpr const machine_spec& machine_of(machine_kind kind) {
    return machine_rows[static_cast<std::size_t>(kind)];
}

// The machine --machine names in `table`, or nothing.
const machine_spec* machine_named(const std::string& name, const machine_table& table = {});
// The machine a program plays on unless told: the table's first, the 48K.
const machine_spec& default_machine(const machine_table& table = {});
// The names, in the order a user is offered them.
std::vector<std::string> machine_names(const machine_table& table = {});

// Whether the machine is a Spectrum with a frame, not the engine's units.
constexpr bool has_frame(const machine_spec& machine) {
    return machine.line_t_states != 0;
}

constexpr std::uint32_t frame_t_states(const machine_spec& machine) {
    return machine.line_t_states * machine.lines;
}

// The extension of a snapshot of the kind: "sna" or "z80"; xm2tarv-tap's
// outputs' table names its snapshots by it.
constexpr const char* snapshot_kind_extension(snapshot_kind kind) {
    return kind == snapshot_kind::z80 ? "z80" : "sna";
}

// The extension of the machine's snapshot: "sna" or "z80".
const char* snapshot_extension(const machine_spec& machine);

// The table as tab-separated text for scripts and the page's tests: a
// header line of the columns' names, then a line per machine in the table's
// order (name, title, clock, line, lines, contended_from, snapshot's
// extension, the .z80's hardware mode, whether it has a frame, Fuse's
// machine, its ROM options and its timing code).
std::string machine_table_tsv(const machine_table& table = {});
