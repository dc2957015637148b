/*
 * Turns one command line into one output: a tape or snapshot with the player, the song alone as
 * source or bytes, or a disk of several modules. The output's name picks a tap_output kind, and
 * that kind's table row decides which options fit and which writer runs. read_arguments only
 * gathers the options; run_tap_command_line then checks how they go together before it loads the
 * module. The writers print nothing and return their error, which is reported in one place.
 */
#include "app/tap_run.h"

#include "app/disk_run.h"
#include "engine/engine.h"
#include "output/file_replace.h"
#include "output/song_writer.h"

#include <cstdio>
#include <limits>

namespace {

#ifndef XM2TARV_VERSION
#error "XM2TARV_VERSION names the packages' version: the build defines it"
#endif

// The machines a snapshot can name: the Spectrums, which have a frame, not
// the engine's units.
bool is_spectrum(const machine_spec& machine) {
    return has_frame(machine);
}

// The syntax; with --menu, as many modules as a disk holds before the output.
command_syntax tap_syntax(bool menu = false) {
    command_syntax syntax;
    syntax.program = "xm2tarv-tap";
    syntax.summary = "Writes the module's song with xm2tarv's player as a ZX Spectrum tape (.tap) or snapshot "
                     "(.sna, .z80) that plays it.";
    syntax.options = {
        {"--org", "ADDRESS", "where the code block goes: #8000 (the default) to #FFFF, decimal or hex after 0x, $ or #; "
                             "for a .bin, where the song will lie"},
        {"--loop", "", "play the song over and over until a key"},
        {"--joystick", "", "a Kempston joystick's fire or a direction stops the song too (on a disk, back to the "
                           "menu); without the interface fitted the song may stop at once"},
        {"--machine", "NAME", "the machine a .z80 names, 48k unless given: " + machine_list(is_spectrum)},
        {"--label", "NAME", "the song's label in a .asm or .h source (its blocks' is NAME_blocks), module unless given"},
        {"--menu", "", "a music disk: every module but the last name, with a menu to play each, into the last "
                       "(.tap, .sna or .z80)"},
        {"--title", "TEXT", "the disk's name on its menu and its tape, the output's name unless given"},
    };
    // No count of names reaches this, so the reader's test for one name too many stays quiet.
    if (menu) syntax.most_names = std::numeric_limits<std::size_t>::max();
    syntax.names = "filename.xm [" + output_names_usage() + "]";
    syntax.version = XM2TARV_VERSION;
    return syntax;
}

bool write_machine_file(const std::string& output, const std::vector<std::uint8_t>& bytes) {
    return write_output(output, kind_of_output(output), file_mode::binary, [&bytes](std::FILE* file) {
        return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    });
}

// The options as read, before they are checked against the output. org, label and title are
// optional so that an option given with an empty value still differs from one not given.
struct tap_arguments {
    command_action action = command_action::run;
    std::vector<std::string> files;  // the module, then the output if given
    program_options program;
    const machine_spec* machine = &default_machine();
    std::optional<std::string> org;   // --org as given, checked against the output's kind
    std::optional<std::string> label;
    bool menu = false;
    std::optional<std::string> title;
    std::optional<run_error> error;
};

// --org and --label against the output they go with, as the output kinds'
// table says (read_tap_options); the address --org gives kept.
std::optional<run_error> options_error(tap_arguments& read, tap_output kind) {
    const tap_options_read checked = read_tap_options(kind, read.label, read.org);
    // Changes read, so this has to run before a writer uses program.address. On an error the
    // address stays as it was.
    if (!checked.error) read.program.address = checked.address;
    return checked.error;
}

// The options, wherever they stand: --org ADDRESS, --loop, --machine NAME and --label NAME.
tap_arguments read_arguments(const std::vector<std::string>& arguments, const command_syntax& syntax) {
    tap_arguments read;
    const command_options options = read_command_options(arguments, syntax);
    read.action = options.action;
    read.error = options.error;
    read.files = options.files;
    for (const auto& option : options.given) {
        // Stops at the first error, whether the reader's or one set below, so that a later option
        // cannot replace it. The options after it are not taken over, --menu included.
        if (read.error) break;
        if (option.first == "--loop") {
            read.program.loop = true;
        } else if (option.first == "--joystick") {
            read.program.call = player_call::joystick;
        } else if (option.first == "--machine") {
            const machine_spec* named = machine_named(option.second);
            // A machine that is known but has no frame gets a message of its own; an unknown name
            // goes on to machine_option, which lists the names it takes.
            if (named != nullptr && !is_spectrum(*named)) {
                read.error = run_error{"Error: No Spectrum is " + option.second + ": --machine takes " +
                                       machine_list(is_spectrum) + "\n"};
            } else {
                // machine is null after an unknown name. That does no harm as long as callers
                // return on error before they use it.
                read.machine = machine_option(option.second, is_spectrum, read.error);
            }
        } else if (option.first == "--label") {
            read.label = option.second;
        } else if (option.first == "--menu") {
            read.menu = true;
        } else if (option.first == "--title") {
            read.title = option.second;
        } else {
            // Only --org is left here, as unknown words, --help and --version do not get into
            // given. A new option in tap_syntax needs a branch above, or its value would be taken
            // as the address.
            read.org = option.second;
        }
    }
    return read;
}

bool write_text_output(const std::string& output, const std::string& text) {
    return write_output(output, kind_of_output(output), file_mode::text, [&text](std::FILE* file) {
        return std::fwrite(text.data(), 1, text.size(), file) == text.size();
    });
}

// The song's source under the label asked for, written in pieces.
bool write_song_source(const std::string& output, const converted_song& song, const std::optional<std::string>& label) {
    const song_labels labels = label ? song_labels_named(*label) : song_labels{};
    return write_output(output, kind_of_output(output), file_mode::text, [&](std::FILE* file) {
        // Each piece goes straight to the file, and a short write gives false, which
        // put_song_source receives as the sink's answer.
        return put_song_source(song, [file](const char* text, std::size_t size) {
            return std::fwrite(text, 1, size, file) == size;
        }, labels);
    });
}

// Writes the song alone for a program of one's own: its source, its bytes
// as assembled at --org, or for a C program the player placed at --org or
// the song; the refusal or the failed write, if any.
std::optional<run_error> write_song_output(const tap_arguments& read, tap_output kind, const converted_song& song,
                                           const std::string& output) {
    // The source is written from the converted song itself; the other kinds need the assembled
    // bytes first.
    if (kind == tap_output::source) {
        if (!write_song_source(output, song, read.label)) return write_error(output);
        return std::nullopt;
    }
    // Without --label the song's default name from song_labels is used, the same default
    // write_song_source falls back on.
    const song_alone made = song_alone_output(kind, assemble_song_data(song), read.label ? *read.label : song_labels{}.song,
                                              read.program.address);
    // Returned before the output is opened, so a refusal leaves an existing file untouched.
    if (made.error) return made.error;
    // The C sources are text, with the system's line ends; the .bin is bytes.
    const bool written = kind == tap_output::song_bytes
                             ? write_machine_file(output, made.bytes)
                             : write_text_output(output, std::string(made.bytes.begin(), made.bytes.end()));
    if (!written) return write_error(output);
    return std::nullopt;
}

// A tape or a snapshot of the player, its call and the song.
std::optional<run_error> write_machine_output(const tap_arguments& read, tap_output kind, const converted_song& song,
                                              const std::string& input_path, const std::string& output) {
    std::optional<run_error> error = check_playable(song);
    if (error) return error;
    const std::vector<std::uint8_t> song_data = assemble_song_data(song);
    const std::optional<machine_program> program = build_machine_program(song_data, read.program);
    // No program means the song could not be placed; the error is worked out from the same song
    // bytes and player call the build was given.
    if (!program) return placement_error(song_data.size(), song_tempo_word(song_data), read.program.call);
    if (!write_machine_file(output, machine_file_output(kind, *program, input_path, *read.machine))) return write_error(output);
    return std::nullopt;
}

// --menu: the options a disk takes, handed on.
int run_disk_of(const tap_arguments& read, const message_sink& sink) {
    // Being given is what counts: even an --org or --label with an empty value is refused.
    if (read.org || read.label) {
        return report_error(sink, run_error{"Error: --menu lays the disk out itself: it takes no --org or --label\n"});
    }
    disk_arguments disk;
    // Modules and output go over as one list; run_disk splits off the last name and refuses fewer
    // than two.
    disk.files = read.files;
    disk.title = read.title;
    disk.loop = read.program.loop;
    disk.joystick = read.program.call == player_call::joystick;
    disk.machine = read.machine;
    return run_disk(disk, sink);
}

}  // namespace

int run_tap_command_line(const std::vector<std::string>& arguments, const message_sink& sink) {
    const command_syntax syntax = tap_syntax();
    if (arguments.empty()) {
        emit(sink, "%s", command_banner(syntax).c_str());
        emit(sink, "%s", command_usage(syntax).c_str());
        return exit_success;
    }
    // --menu may stand after the names, so the first reading sets no limit on them just to find
    // it. Without --menu the second reading brings the limit back: "a.xm b.xm c.xm d.tap" then
    // fails at c.xm, while the same line with --menu at its end passes.
    tap_arguments read = read_arguments(arguments, tap_syntax(true));
    if (!read.menu) read = read_arguments(arguments, syntax);
    // Looked at before the error, so --help beside an unknown option still prints the help and
    // succeeds.
    if (read.action != command_action::run) {
        emit(sink, "%s", (read.action == command_action::help ? command_help(syntax) : command_version(syntax)).c_str());
        return exit_success;
    }
    if (read.error) return report_error(sink, *read.error);
    // Without a module the output is the tape's, for an --org given to be checked against.
    const std::optional<run_error> org_error = read.files.empty() && read.org ? options_error(read, tap_output::tape)
                                                                               : std::nullopt;
    if (org_error) return report_error(sink, *org_error);
    // Options without a module, such as --loop alone, print the usage but fail, unlike an empty
    // command line, which succeeds.
    if (read.files.empty()) {
        emit(sink, "%s", command_usage(syntax).c_str());
        return exit_failure;
    }
    // Has to come before the --title test, which would otherwise refuse the title of a disk.
    if (read.menu) return run_disk_of(read, sink);
    if (read.title) return report_error(sink, run_error{"Error: --title names a disk: give it with --menu\n"});
    const std::string& input_path = read.files[0];
    // With one name the output is named after the module with the ending tap, so the kind below is
    // found the same way for a given and a derived name.
    const std::string output = read.files.size() > 1 ? read.files[1] : output_name_with(input_path, "tap");
    const std::optional<tap_output> kind = tap_output_for(output);
    if (!kind) return report_error(sink, unknown_output_error(output));
    const tap_output_spec& kind_row = tap_output_of(*kind);
    // From here the first error wins: each later check runs only while error is empty, and all of
    // them come before the module is loaded.
    std::optional<run_error> error = options_error(read, *kind);
    if (!error && *kind == tap_output::snapshot && read.machine->snapshot != snapshot_kind::sna) {
        // The row's refusal is used as a format and takes the machine's name as its argument.
        error = run_error{format_line(kind_row.refusal, read.machine->name)};
    }
    // Only an output that carries the player can have its call changed; the song alone has no call
    // in it.
    if (!error && read.program.call == player_call::joystick && !kind_row.machine_file) {
        error = run_error{"Error: --joystick goes with the player's tapes and snapshots (" + machine_file_names() +
                          "): " + output + " leaves the call to your program\n"};
    }
    if (!error) error = module_as_output_error(input_path, output, false);
    if (error) return report_error(sink, *error);
    const loaded_conversion converted = load_and_convert(input_path, sink);
    error = converted.error;
    if (!error) {
        // The row's machine_file flag picks the writer: the player with the song, or the song for
        // another program. Only the first also checks that the song is playable.
        error = kind_row.machine_file ? write_machine_output(read, *kind, converted.song, input_path, output)
                                      : write_song_output(read, *kind, converted.song, output);
    }
    if (error) return report_error(sink, *error);
    // Reached only after the writer has returned no error, so the line is not printed for a failed
    // write.
    emit(sink, "%s written to %s\n", kind_row.written, output.c_str());
    return exit_success;
}
