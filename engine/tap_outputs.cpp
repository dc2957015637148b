// The table of xm2tarv-tap's outputs and the lines drawn from it.
#include "engine/tap_outputs.h"

#include "convert/label_names.h"
#include "convert/messages.h"
#include "engine/placement.h"
#include "machines/machines.h"

#include <cctype>
#include <iterator>

namespace {

// One constant table, indexed by output kind, answers what an output name, its options or an error
// line needs to know. A name's extension is cut out and lowered, matched against the rows to give
// a kind, and the kind then picks its row by plain indexing, which is why the rows must stand in
// the enum's order. The option check reads that row to accept or refuse a label and an address,
// and the error lines draw their extensions and limits from the same rows.
constexpr tap_output_spec tap_outputs[] = {
    {tap_output::tape, "tap", "Tape", "a tape: a BASIC loader and the player with the song", true, false, false,
     uncontended_start, nullptr},
    // The snapshots' extensions are the machine table's.
    {tap_output::snapshot, snapshot_kind_extension(snapshot_kind::sna), "Snapshot",
     "a 48K snapshot that starts playing at once", true, false, false, uncontended_start,
     "Error: A .sna snapshot is a 48K's: write a .z80 for the %s\n"},
    {tap_output::z80_snapshot, snapshot_kind_extension(snapshot_kind::z80), "Snapshot",
     "a snapshot for the machine --machine names", true, false, false, uncontended_start, nullptr},
    {tap_output::source, "asm", "Source", "the song alone as the converter's source", false, false, true, 0,
     nullptr},
    {tap_output::song_bytes, "bin", "Song", "the song alone, its bytes as assembled at --org", false, true, false, 0,
     "Error: A song's .bin needs --org ADDRESS, where it will lie\n"},
    {tap_output::c_player, "c", "Player", "the player placed at --org, as C for SDCC", false, false, false,
     uncontended_start, nullptr},
    {tap_output::c_song, "h", "Source", "the song as C for SDCC", false, false, true, 0, nullptr},
};

constexpr std::size_t tap_output_count = std::size(tap_outputs);

// Each row's kind must equal its index, and the enum's last kind must be the last row. The second
// test catches a missing final row, which the loop alone would pass; a kind added after c_song
// must be named here instead.
constexpr bool rows_follow_the_enum() {
    for (std::size_t i = 0; i < tap_output_count; ++i) {
        if (static_cast<std::size_t>(tap_outputs[i].kind) != i) return false;
    }
    return static_cast<std::size_t>(tap_output::c_song) + 1 == tap_output_count;
}
static_assert(rows_follow_the_enum(), "a row for each output kind, in the enum's order");

// ".tap, .sna, .z80, .asm, .bin, .c or .h" for the kinds `taken` holds.
template <typename Taken>
std::string extension_list(Taken taken) {
    // Counts the taken rows first, so that the second pass knows how many are still to come. With
    // three taken, left is 2, 1 and 0 after each name, which puts a comma, then " or ", then
    // nothing behind it.
    std::string list;
    std::size_t left = 0;
    for (const tap_output_spec& kind_row : tap_outputs) left += taken(kind_row) ? 1 : 0;
    for (const tap_output_spec& kind_row : tap_outputs) {
        if (!taken(kind_row)) continue;
        --left;
        list += std::string(".") + kind_row.extension + (left > 1 ? ", " : left == 1 ? " or " : "");
    }
    return list;
}

}  // namespace

const tap_output_spec& tap_output_of(tap_output kind) {
    return tap_outputs[static_cast<std::size_t>(kind)];
}

const tap_output_spec* tap_outputs_begin() {
    return std::begin(tap_outputs);
}

const tap_output_spec* tap_outputs_end() {
    return std::end(tap_outputs);
}

std::string tap_output_table_tsv() {
    std::string text = "extension\twritten\tholds\tmachine_file\tneeds_org\ttakes_label\tlowest_org\trefusal\n";
    const auto flag = [](bool set) { return set ? "1" : "0"; };
    for (const tap_output_spec& kind_row : tap_outputs) {
        std::string refusal = kind_row.refusal != nullptr ? kind_row.refusal : "";
        // The refusal's own line end would split the row in two, as each row adds its own.
        if (!refusal.empty() && refusal.back() == '\n') refusal.pop_back();
        text += std::string(kind_row.extension) + '\t' + kind_row.written + '\t' + kind_row.holds + '\t' +
                flag(kind_row.machine_file) + '\t' + flag(kind_row.needs_org) + '\t' + flag(kind_row.takes_label) + '\t' +
                std::to_string(kind_row.lowest_org) + '\t' + refusal + '\n';
    }
    return text;
}

std::string output_extension_of(const std::string& output_name) {
    const std::size_t dot = output_name.rfind('.');
    // A separator after the last dot means that the dot belongs to a directory: "songs.v2/out" has
    // no extension, while "songs.v2/OUT.TAP" gives "tap".
    if (dot == std::string::npos || output_name.find_first_of("/\\", dot) != std::string::npos) return "";
    std::string extension = output_name.substr(dot + 1);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char may hold.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

std::optional<tap_output> tap_output_for(const std::string& output_name) {
    const std::string extension = output_extension_of(output_name);
    for (const tap_output_spec& kind_row : tap_outputs) {
        if (extension == kind_row.extension) return kind_row.kind;
    }
    return std::nullopt;
}

std::optional<machine_file_kind> machine_file_kind_for(const std::string& output_name) {
    const std::optional<tap_output> kind = tap_output_for(output_name);
    if (kind && tap_output_of(*kind).machine_file) return kind;
    return std::nullopt;
}

std::string output_names_usage() {
    std::string names;
    // The bar goes before every name but the first, so none trails at the end.
    for (const tap_output_spec& kind_row : tap_outputs) names += std::string(names.empty() ? "" : "|") + "out." + kind_row.extension;
    return names;
}

std::string machine_file_names() {
    return extension_list([](const tap_output_spec& kind_row) { return kind_row.machine_file; });
}

run_error unknown_output_error(const std::string& output_name) {
    return run_error{"Error: The output " + output_name + " must end in " +
                     extension_list([](const tap_output_spec&) { return true; }) + "\n"};
}

run_error label_output_error() {
    return run_error{"Error: --label names the song in a " +
                     extension_list([](const tap_output_spec& kind_row) { return kind_row.takes_label; }) + " source\n"};
}

run_error org_range_error(tap_output kind) {
    const tap_output_spec& kind_row = tap_output_of(kind);
    // A kind that needs --org states its limit in decimal, so the song's .bin reads "from 0 to
    // #FFFF".
    if (kind_row.needs_org) {
        return run_error{format_line("Error: --org takes an address from %lu to #FFFF for a song's .%s\n", kind_row.lowest_org,
                                     kind_row.extension)};
    }
    // A source leaves --org aside, and refuses one that is no address as the tape does.
    const unsigned long lowest = kind_row.lowest_org != 0 ? kind_row.lowest_org : tap_output_of(tap_output::tape).lowest_org;
    return run_error{format_line("Error: --org takes an address from #%04lX to #FFFF, in uncontended memory\n", lowest)};
}

// The checks run in a fixed order and the first refusal wins: a label the kind does not take, a
// label that is no usable name, a missing --org, then an --org out of range. On a refusal, or with
// no --org, the address keeps its default.
tap_options_read read_tap_options(tap_output kind, const std::optional<std::string>& label,
                                  const std::optional<std::string>& org) {
    tap_options_read read;
    const tap_output_spec& kind_row = tap_output_of(kind);
    if (label && !kind_row.takes_label) {
        read.error = label_output_error();
    } else if (label && label_name_error(*label)) {
        read.error = label_name_error(*label);
    } else if (kind_row.needs_org && !org) {
        // A row that sets needs_org must also carry a refusal line, since this uses it without
        // testing for nullptr.
        read.error = run_error{kind_row.refusal};
    } else if (org) {
        const std::optional<unsigned long> address = parse_org_address(*org);
        // The range is tested on the full unsigned long, before the cast below narrows it to 16
        // bits; the other way round, a value past the top would wrap to a low address.
        if (!address || *address < kind_row.lowest_org || *address >= memory_end) {
            read.error = org_range_error(kind);
        } else {
            read.address = static_cast<std::uint16_t>(*address);
        }
    }
    return read;
}
