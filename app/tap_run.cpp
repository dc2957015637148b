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
        {"--org", "ADDRESS", "where the code block goes: #8000 (the default) to #FFFF, decimal or hex after 0x, $ or #"},
        {"--loop", "", "play the song over and over until a key"},
        {"--machine", "NAME", "the machine a .z80 names, 48k unless given: " + machine_list(is_spectrum)},
    };
    syntax.names = "filename.xm [out.tap|out.sna|out.z80]";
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
    return z80_snapshot_file(program, machine.z80_model);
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

struct tap_arguments {
    command_action action = command_action::run;
    std::vector<std::string> files;  // the module, then the output if given
    program_options program;
    const machine_spec* machine = &default_machine();
    std::optional<run_error> error;
};

// The options, wherever they stand: --org ADDRESS, --loop and --machine NAME.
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
        } else {
            const std::optional<unsigned> address = parse_address(option.second);
            if (!address || *address < uncontended_start || *address > 0xFFFF) {
                read.error = run_error{"Error: --org takes an address from #8000 to #FFFF, in uncontended memory\n"};
            } else {
                read.program.address = static_cast<std::uint16_t>(*address);
            }
        }
    }
    return read;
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
    const std::optional<machine_file_kind> kind = machine_file_kind_for(output);
    if (!kind) {
        emit(sink, "Error: The output %s must end in .tap, .sna or .z80\n", output.c_str());
        return exit_failure;
    }
    if (*kind == machine_file_kind::snapshot && read.machine->snapshot != machine_file_kind::snapshot) {
        emit(sink, "Error: A .sna snapshot is a 48K's: write a .z80 for the %s\n", read.machine->name);
        return exit_failure;
    }
    std::optional<run_error> error = module_as_output_error(input_path, output, false);
    if (error) return report_error(sink, *error);
    const loaded_conversion converted = load_and_convert(input_path, sink);
    error = converted.error;
    if (!error) error = check_playable(converted.song);
    if (!error) {
        const std::vector<std::uint8_t> song_data = assemble_song_data(converted.song);
        const std::optional<machine_program> program = build_machine_program(song_data, read.program);
        if (!program) {
            error = placement_error(song_data.size());
        } else {
            const std::vector<std::uint8_t> bytes = machine_file(*kind, *program, input_path, *read.machine);
            if (!write_machine_file(output, bytes)) error = write_error(output);
        }
    }
    if (error) return report_error(sink, *error);
    emit(sink, "%s written to %s\n", *kind == machine_file_kind::tape ? "Tape" : "Snapshot", output.c_str());
    return exit_success;
}
