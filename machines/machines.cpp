/*
 * Looks machines up in a table and writes the table out as text. Each function that takes a table
 * walks or indexes its rows in order, so row order decides the default, the list of names and the
 * lines of the text. Lookups hand back the table's own rows, not copies, so a result is valid as
 * long as those rows are.
 */
#include "machines/machines.h"

const machine_spec* machine_named(const std::string& name, const machine_table& table) {
    for (const machine_spec& machine : table) {
        if (name == machine.name) return &machine;
    }
    return nullptr;
}

const machine_spec& default_machine(const machine_table& table) {
    // The table must have at least one row.
    return *table.begin();
}

std::vector<std::string> machine_names(const machine_table& table) {
    std::vector<std::string> names;
    for (const machine_spec& machine : table) names.emplace_back(machine.name);
    return names;
}

const char* snapshot_extension(const machine_spec& machine) {
    return snapshot_kind_extension(machine.snapshot);
}

std::string machine_table_tsv(const machine_table& table) {
    std::string text = "name\ttitle\tclock_hz\tline_t_states\tlines\tcontended_from\tsnapshot\tz80_mode\tframe\t"
                       "fuse_machine\tfuse_roms\tfuse_timing\n";
    for (const machine_spec& machine : table) {
        // A zero code becomes an empty field, not a NUL character in the text.
        const std::string timing = machine.fuse.timing_code != 0 ? std::string(1, machine.fuse.timing_code) : "";
        // The order must match the header line above. The "ideal" row ends with three empty
        // fields, as it has no Fuse machine.
        const std::string fields[] = {machine.name,
                                      machine.title,
                                      std::to_string(machine.clock_hz),
                                      std::to_string(machine.line_t_states),
                                      std::to_string(machine.lines),
                                      std::to_string(machine.contended_from),
                                      snapshot_extension(machine),
                                      std::to_string(machine.z80.mode),
                                      has_frame(machine) ? "1" : "0",
                                      machine.fuse.name,
                                      machine.fuse.rom_options,
                                      timing};
        // The address comparison picks out the first field, which gets no tab before it.
        for (const std::string& field : fields) text += (&field == fields ? "" : "\t") + field;
        text += '\n';
    }
    return text;
}
