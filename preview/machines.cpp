#include "preview/machines.h"

#include "convert/engine_units.h"

namespace {

// Fuse's machines: the 48K at 3.5 MHz; the 128K, +2, +2A and +3 at 3.5469
// MHz; its Pentagon at 3.584 MHz (real ones vary). The ULA of the 48K and of
// the 128K and +2 contends the I/O cycles of port #FE while it reads the
// screen, from the given T-state on (preview/ula_waits.h).
const machine_spec machines[] = {
    {machine_kind::spectrum_48k, "48k", "ZX Spectrum 48K", 3500000, 224, 312, 14335, machine_file_kind::snapshot,
     spectrum_model::spectrum_48k},
    {machine_kind::spectrum_128k, "128k", "ZX Spectrum 128K/+2", 3546900, 228, 311, 14361,
     machine_file_kind::z80_snapshot, spectrum_model::spectrum_128k},
    {machine_kind::plus3, "plus3", "ZX Spectrum +2A/+3", 3546900, 228, 311, 0, machine_file_kind::z80_snapshot,
     spectrum_model::plus2a},
    {machine_kind::pentagon, "pentagon", "Pentagon", 3584000, 224, 320, 0, machine_file_kind::z80_snapshot,
     spectrum_model::pentagon},
    {machine_kind::ideal, "ideal", "the engine's units", t_states_per_second, 0, 0, 0, machine_file_kind::snapshot,
     spectrum_model::spectrum_48k},
};

}  // namespace

const machine_spec* machine_named(const std::string& name) {
    for (const machine_spec& machine : machines) {
        if (name == machine.name) return &machine;
    }
    return nullptr;
}

const machine_spec& default_machine() {
    return machines[0];
}

std::vector<std::string> machine_names() {
    std::vector<std::string> names;
    for (const machine_spec& machine : machines) names.emplace_back(machine.name);
    return names;
}

const char* snapshot_extension(const machine_spec& machine) {
    return machine.snapshot == machine_file_kind::z80_snapshot ? "z80" : "sna";
}
