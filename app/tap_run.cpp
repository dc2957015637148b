#include "app/tap_run.h"

#include "engine/engine.h"
#include "output/file_replace.h"
#include "output/song_writer.h"

#include <cstdio>

namespace {

#ifndef XM2TARV_VERSION
#error "XM2TARV_VERSION names the packages' version: the build defines it"
#endif

// The machines a snapshot can name: every one but the engine's units.
bool is_spectrum(const machine_spec& machine) {
    return machine.kind != machine_kind::ideal;
}

command_syntax tap_syntax() {
    command_syntax syntax;
    syntax.program = "xm2tarv-tap";
    syntax.summary = "Writes the module's song with xm2tarv's player as a ZX Spectrum tape (.tap) or snapshot "
                     "(.sna, .z80) that plays it.";
    syntax.options = {
        {"--org", "ADDRESS", "where the code block goes: #8000 (the default) to #FFFF, decimal or hex after 0x, $ or #; "
                             "for a .bin, where the song will lie"},
        {"--loop", "", "play the song over and over until a key"},
        {"--machine", "NAME", "the machine a .z80 names, 48k unless given: " + machine_list(is_spectrum)},
        {"--label", "NAME", "the song's label in a .asm or .h source (its blocks' is NAME_blocks), module unless given"},
    };
    syntax.names = "filename.xm [out.tap|out.sna|out.z80|out.asm|out.bin|out.c|out.h]";
    syntax.version = XM2TARV_VERSION;
    return syntax;
}

// The bytes of the output of `kind` for the program.
std::vector<std::uint8_t> machine_file(machine_file_kind kind, const machine_program& program,
                                       const std::string& input_path, const machine_spec& machine) {
    switch (kind) {
        case machine_file_kind::tape:
            return tape_file(program, tape_name_for(input_path));
        case machine_file_kind::snapshot:
            return snapshot_file(program);
        case machine_file_kind::z80_snapshot:
            break;
    }
    return z80_snapshot_file(program, machine.z80);
}

bool write_machine_file(const std::string& output, const std::vector<std::uint8_t>& bytes) {
    return write_output(output, kind_of_output(output), file_mode::binary, [&bytes](std::FILE* file) {
        return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    });
}

// An address as a Spectrum programmer writes it: decimal, #hex, $hex or 0xhex.
std::optional<unsigned> parse_address(const std::string& text) {
    std::size_t digits_at = 0;
    int base = 10;
    if (!text.empty() && (text[0] == '#' || text[0] == '$')) {
        digits_at = 1;
        base = 16;
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        digits_at = 2;
        base = 16;
    }
    if (digits_at == text.size() || text.size() - digits_at > 6) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = digits_at; i < text.size(); ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    }
    return value;
}

// What the output's extension asks for: a machine file, the song alone as
// source (.asm) or as its bytes (.bin), or for a C program built with SDCC
// the player (.c) or the song (.h).
enum class song_output { machine_file, source, binary, c_player, c_song };

std::optional<song_output> song_output_for(const std::string& output) {
    if (machine_file_kind_for(output)) return song_output::machine_file;
    const std::string extension = output_extension_of(output);
    if (extension == "asm") return song_output::source;
    if (extension == "bin") return song_output::binary;
    if (extension == "c") return song_output::c_player;
    if (extension == "h") return song_output::c_song;
    return std::nullopt;
}

struct tap_arguments {
    command_action action = command_action::run;
    std::vector<std::string> files;  // the module, then the output if given
    program_options program;
    const machine_spec* machine = &default_machine();
    std::optional<unsigned> org;      // --org as given, checked against the output's kind
    std::optional<std::string> label;
    std::optional<run_error> error;
};

// --org and --label against the output they go with: the code block from
// #8000, a song's bytes anywhere, a label only for a source.
std::optional<run_error> options_error(const tap_arguments& read, song_output kind) {
    if (read.label && kind != song_output::source && kind != song_output::c_song) {
        return run_error{"Error: --label names the song in a .asm or .h source\n"};
    }
    if (read.label && !is_label_name(*read.label)) {
        return run_error{"Error: --label takes a name of letters, digits and _, not starting with a digit\n"};
    }
    if (kind == song_output::binary && !read.org) return run_error{"Error: A song's .bin needs --org ADDRESS, where it will lie\n"};
    if ((kind == song_output::machine_file || kind == song_output::c_player) && read.org && *read.org < uncontended_start) {
        return run_error{"Error: --org takes an address from #8000 to #FFFF, in uncontended memory\n"};
    }
    return std::nullopt;
}

// The options, wherever they stand: --org ADDRESS, --loop, --machine NAME and --label NAME.
tap_arguments read_arguments(const std::vector<std::string>& arguments, const command_syntax& syntax) {
    tap_arguments read;
    const command_options options = read_command_options(arguments, syntax);
    read.action = options.action;
    read.error = options.error;
    read.files = options.files;
    for (const auto& option : options.given) {
        if (read.error) break;
        if (option.first == "--loop") {
            read.program.loop = true;
        } else if (option.first == "--machine") {
            const machine_spec* named = machine_named(option.second);
            if (named != nullptr && !is_spectrum(*named)) {
                read.error = run_error{"Error: No Spectrum is " + option.second + ": --machine takes " +
                                       machine_list(is_spectrum) + "\n"};
            } else {
                read.machine = machine_option(option.second, is_spectrum, read.error);
            }
        } else if (option.first == "--label") {
            read.label = option.second;
        } else {
            const std::optional<unsigned> address = parse_address(option.second);
            if (!address || *address > 0xFFFF) {
                read.error = run_error{"Error: --org takes an address from #8000 to #FFFF, in uncontended memory\n"};
            } else {
                read.org = *address;
                read.program.address = static_cast<std::uint16_t>(*address);
            }
        }
    }
    return read;
}

bool write_text_output(const std::string& output, const std::string& text) {
    return write_output(output, kind_of_output(output), file_mode::text, [&text](std::FILE* file) {
        return std::fwrite(text.data(), 1, text.size(), file) == text.size();
    });
}

// The player for a C program at `code`: its tables, sized to the song's rows,
// at the top of memory, or below the code when it reaches there.
std::optional<player_placement> c_player_placement(std::uint16_t code, const std::vector<std::uint8_t>& song_data) {
    player_placement placement;
    placement.code = code;
    placement.longest_row = song_tempo_word(song_data);
    const unsigned size = static_cast<unsigned>(player_workspace_size(placement.longest_row));
    unsigned workspace = (0x10000u - size) & 0xFF00u;
    if (code + player_size() > workspace) {
        if (code < uncontended_start + size) return std::nullopt;
        workspace = (code - size) & 0xFF00u;
    }
    placement.workspace = static_cast<std::uint16_t>(workspace);
    return placement;
}

// The song alone: its source under the label asked for, or its bytes as
// assembled at --org, for a program of one's own; or for a C program the
// player or the song.
int write_song_alone(const tap_arguments& read, const std::string& input_path, const std::string& output,
                     song_output kind, const message_sink& sink) {
    std::optional<run_error> error = module_as_output_error(input_path, output, false);
    if (error) return report_error(sink, *error);
    const loaded_conversion converted = load_and_convert(input_path, sink);
    error = converted.error;
    if (!error && (kind == song_output::c_player || kind == song_output::c_song)) {
        const std::vector<std::uint8_t> data = assemble_song_data(converted.song);
        std::string text;
        if (kind == song_output::c_song) {
            text = song_c_source(data, read.label ? *read.label : "module");
        } else {
            const std::optional<player_placement> placement = c_player_placement(read.program.address, data);
            if (placement) text = player_c_source(*placement);
            if (!placement) error = run_error{"Error: The song is too long for the Spectrum's memory\n"};
        }
        if (!error && !write_text_output(output, text)) error = write_error(output);
    } else if (!error && kind == song_output::source) {
        const song_labels labels = read.label ? song_labels_named(*read.label) : song_labels{};
        const bool written = write_output(output, kind_of_output(output), file_mode::text, [&](std::FILE* file) {
            return put_song_source(converted.song, [file](const char* text, std::size_t size) {
                return std::fwrite(text, 1, size, file) == size;
            }, labels);
        });
        if (!written) error = write_error(output);
    } else if (!error) {
        const std::vector<std::uint8_t> data = assemble_song_data(converted.song);
        if (*read.org + data.size() > 0x10000u) {
            error = run_error{"Error: The song is too long for the Spectrum's memory\n"};
        } else if (!write_machine_file(output, place_song_data(data, static_cast<std::uint16_t>(*read.org)))) {
            error = write_error(output);
        }
    }
    if (error) return report_error(sink, *error);
    emit(sink, "%s written to %s\n", kind == song_output::binary ? "Song" : kind == song_output::c_player ? "Player" : "Source",
         output.c_str());
    return exit_success;
}

}  // namespace

int run_tap_command_line(const std::vector<std::string>& arguments, const message_sink& sink) {
    const command_syntax syntax = tap_syntax();
    if (arguments.empty()) {
        emit(sink, "%s", command_banner(syntax).c_str());
        emit(sink, "%s", command_usage(syntax).c_str());
        return exit_success;
    }
    const tap_arguments read = read_arguments(arguments, syntax);
    if (read.action != command_action::run) {
        emit(sink, "%s", (read.action == command_action::help ? command_help(syntax) : command_version(syntax)).c_str());
        return exit_success;
    }
    if (read.error) return report_error(sink, *read.error);
    if (read.files.empty()) {
        emit(sink, "%s", command_usage(syntax).c_str());
        return exit_failure;
    }
    const std::string& input_path = read.files[0];
    const std::string output = read.files.size() > 1 ? read.files[1] : output_name_with(input_path, "tap");
    const std::optional<song_output> wanted = song_output_for(output);
    if (!wanted) {
        emit(sink, "Error: The output %s must end in .tap, .sna, .z80, .asm, .bin, .c or .h\n", output.c_str());
        return exit_failure;
    }
    std::optional<run_error> error = options_error(read, *wanted);
    if (error) return report_error(sink, *error);
    if (*wanted != song_output::machine_file) return write_song_alone(read, input_path, output, *wanted, sink);
    const std::optional<machine_file_kind> kind = machine_file_kind_for(output);
    if (*kind == machine_file_kind::snapshot && read.machine->snapshot != snapshot_kind::sna) {
        emit(sink, "Error: A .sna snapshot is a 48K's: write a .z80 for the %s\n", read.machine->name);
        return exit_failure;
    }
    error = module_as_output_error(input_path, output, false);
    if (error) return report_error(sink, *error);
    const loaded_conversion converted = load_and_convert(input_path, sink);
    error = converted.error;
    if (!error) error = check_playable(converted.song);
    if (!error) {
        const std::vector<std::uint8_t> song_data = assemble_song_data(converted.song);
        const std::optional<machine_program> program = build_machine_program(song_data, read.program);
        if (!program) {
            error = placement_error(song_data.size(), song_tempo_word(song_data));
        } else {
            const std::vector<std::uint8_t> bytes = machine_file(*kind, *program, input_path, *read.machine);
            if (!write_machine_file(output, bytes)) error = write_error(output);
        }
    }
    if (error) return report_error(sink, *error);
    emit(sink, "%s written to %s\n", *kind == machine_file_kind::tape ? "Tape" : "Snapshot", output.c_str());
    return exit_success;
}
