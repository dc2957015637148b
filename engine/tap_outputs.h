// The outputs of xm2tarv-tap, one row each: the extension that asks for it,
// what it writes, the options it takes and its own refusal lines. The
// command line, its usage and error lines, and the tests ask this table.
#pragma once

#include "convert/conversion.h"
#include "engine/placement.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The kinds, in the table's order. The first three are the machine files,
// which a machine's snapshot kind also names.
enum class tap_output { tape, snapshot, z80_snapshot, source, song_bytes, c_player, c_song };
using machine_file_kind = tap_output;

struct tap_output_spec {
    tap_output kind;
    const char* extension;        // in lower case; a name's is matched in any case
    const char* written;          // the run's last line: "<written> written to <name>"
    const char* holds;            // what the file holds
    bool machine_file;            // the player, its call and the song: takes --loop and --machine
    bool needs_org;               // --org must be given
    bool takes_label;             // --label names the song in it
    unsigned long lowest_org;     // the lowest --org it takes (a source leaves it aside: any 16-bit address)
    const char* refusal;          // its own refusal line, or nullptr
};

const tap_output_spec& tap_output_of(tap_output kind);

// Every row, in the enum's order; the count is the table's.
const tap_output_spec* tap_outputs_begin();
const tap_output_spec* tap_outputs_end();

// The table as tab-separated text for the page and its tests: a header line
// of the columns' names, then a line per kind in the table's order (its
// extension, "written to" word, what it holds, 1 or 0 for a machine file,
// for needing --org and for taking --label, its lowest --org in decimal, and
// its refusal line without its line end, %s standing for the machine's name
// in the .sna's; empty when it has none).
std::string tap_output_table_tsv();

// The extension of an output name, in lower case; empty when it has none.
std::string output_extension_of(const std::string& output_name);

// The kind an output name asks for by its extension, in any case, or nothing.
std::optional<tap_output> tap_output_for(const std::string& output_name);

// The kind a name asks for when it is a machine file (.tap, .sna or .z80), or nothing.
std::optional<machine_file_kind> machine_file_kind_for(const std::string& output_name);

// "out.tap|out.sna|...", the extensions for the usage line.
std::string output_names_usage();

// ".tap, .sna or .z80", the machine files' extensions, for a line.
std::string machine_file_names();

// The error line for an output of no known kind.
run_error unknown_output_error(const std::string& output_name);

// The error line for --label with an output that does not take it.
run_error label_output_error();

// The error line for an --org the kind does not take: not a number, past
// #FFFF, or below its lowest.
run_error org_range_error(tap_output kind);

// --org and --label as given for an output of `kind` (nothing where not
// given), checked as the table says: --org a number from the kind's lowest
// address, and given where the kind needs it; a label only where the kind
// takes one, and a name every output can use. The address --org gives (the
// player's own, uncontended_start, when none), or the refusal.
struct tap_options_read {
    std::uint16_t address = uncontended_start;
    std::optional<run_error> error;
};
tap_options_read read_tap_options(tap_output kind, const std::optional<std::string>& label,
                                  const std::optional<std::string>& org);
