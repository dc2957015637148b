// The machines the preview plays a song on, and the engine's own units: each
// one's clock, frame and contention as Fuse has them, and the files
// xm2tarv-tap writes for it. The programs and the page ask this table.
#pragma once

#include "engine/engine.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class machine_kind { ideal, spectrum_48k, spectrum_128k, plus3, pentagon };
constexpr std::size_t machine_kinds = 5;

struct machine_spec {
    machine_kind kind = machine_kind::ideal;
    const char* name = "";              // as --machine takes it
    const char* title = "";             // for the report
    std::uint32_t clock_hz = 0;
    std::uint32_t line_t_states = 0;    // 0 for the engine's units, which have no frame
    std::uint32_t lines = 0;
    std::uint32_t contended_from = 0;   // the frame's first contended T-state; 0: the ULA never waits I/O
    // The snapshot xm2tarv-tap writes for the machine (a .sna only for the
    // 48K; the engine's units take the 48K's files), and the hardware a
    // .z80 of it names.
    machine_file_kind snapshot = machine_file_kind::snapshot;
    spectrum_model z80_model = spectrum_model::spectrum_48k;
};

// The machine --machine names, or nothing; "48k" is the default.
const machine_spec* machine_named(const std::string& name);
const machine_spec& default_machine();
// The names, in the order a user is offered them.
std::vector<std::string> machine_names();

constexpr std::uint32_t frame_t_states(const machine_spec& machine) {
    return machine.line_t_states * machine.lines;
}

// The extension of the machine's snapshot: "sna" or "z80".
const char* snapshot_extension(const machine_spec& machine);
